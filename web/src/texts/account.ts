import type { AccountView, Group } from '../bridge/types';
import type { T } from './t';

export function roleText(t: T, role: string, roleLabel?: string | null): string {
  if (role === 'admin' || role === 'editor' || role === 'contributor') return t(`role.${role}`);
  return roleLabel || t('role.member');
}

// An archive address as the user knows it: the host, and the port when not 443.
export function shownServer(address: string): string {
  const trimmed = address.trim();
  const withScheme = trimmed.includes('://') ? trimmed : `https://${trimmed}`;
  try {
    const url = new URL(withScheme);
    const port = url.port;
    return port && port !== '443' ? `${url.hostname}:${port}` : url.hostname;
  } catch {
    return trimmed.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/[/?#].*$/, '');
  }
}

// The address as the native side stores it.
export function normaliseAddress(address: string): string {
  const trimmed = address.trim().replace(/\/+$/, '');
  return trimmed.includes('://') ? trimmed : `https://${trimmed}`;
}

export type AccountRow = { id: string; label: string; value: string; title?: string; lines?: string[] };

const groupText = (t: T, group: Group) =>
  t('account.group_role', { name: group.name, role: roleText(t, group.role, group.role_label) });

export function accountRows(t: T, account: AccountView | null | undefined, serverUrl: string | null): AccountRow[] {
  const rows: AccountRow[] = [];
  const add = (id: string, value: string | null | undefined, extra: Partial<AccountRow> = {}) => {
    if (value) rows.push({ id, label: t(`account.${id}`), value, ...extra });
  };
  const email = account?.email ?? '';
  const name = account?.display_name?.trim() ?? '';
  if (name.toLowerCase() !== email.trim().toLowerCase()) add('user', name);
  add('org', account?.organization);
  const groups = account?.groups ?? [];
  if (groups.length === 1) add('group', groupText(t, groups[0]!));
  if (groups.length > 1) {
    const lines = groups.map((group) => groupText(t, group));
    add('group', t('account.more_groups', { first: lines[0], count: groups.length - 1 }), {
      lines,
      title: lines.join('\n'),
    });
  }
  add('email', email);
  if (serverUrl) add('server', shownServer(serverUrl), { title: serverUrl });
  return rows;
}
