import type { Logged, ServiceEvent } from '../bridge/types';
import { sortTexts } from './collation';

export type AttentionAction = 'none' | 'open_web' | 'retry';

export type Classified = { kind: string; key: string; action: AttentionAction };

const kReadOnly = new Set(['legal_hold', 'retention', 'permission', 'plesk_backup']);
const kNameIssues = new Set([
  'name_too_long',
  'path_too_long',
  'forbidden_char',
  'reserved_name',
  'trailing_dot_or_space',
  'collision',
]);
const kBlocked = new Set(['ransomware', 'office_macros', 'file_type']);

export const kGroupOrder = [
  'infected',
  'blocked_ransomware',
  'blocked_office_macros',
  'blocked_file_type',
  'blocked_unknown',
  'too_large_to_scan',
  'rejected',
  'read_only_legal_hold',
  'read_only_retention',
  'read_only',
  'read_only_permission',
  'read_only_plesk_backup',
  'repeated_conflict',
  'retries_exhausted',
  'name_too_long',
  'path_too_long',
  'forbidden_char',
  'reserved_name',
  'trailing_dot_or_space',
  'invalid_name',
  'collision',
  'server_name_conflict',
  'symlink',
  'other',
  'locked',
];

const same = (kind: string, action: AttentionAction = 'none'): Classified => ({ kind, key: kind, action });

export function classify(event: ServiceEvent): Classified {
  const e = event as Record<string, any>;
  switch (event.type) {
    case 'rejected':
      return same(e.reason === 'infected' || e.reason === 'too_large_to_scan' ? e.reason : 'rejected');
    case 'locked':
      return same('locked');
    case 'read_only_violation':
      return same(`read_only_${kReadOnly.has(e.reason) ? e.reason : 'permission'}`);
    case 'incompatible_name': {
      const code: string = e.issue?.code ?? '';
      if (kNameIssues.has(code)) return same(code, 'open_web');
      return same(code === 'control_char' ? 'forbidden_char' : 'invalid_name', 'open_web');
    }
    case 'item_error': {
      const error = (e.error ?? {}) as Record<string, any>;
      const source: string = error.source ?? '';
      if (source === 'retries_exhausted') return same('retries_exhausted', 'retry');
      if (source === 'repeated_conflict') return same('repeated_conflict');
      if (source === 'server' && error.code === 'read_only') return same('read_only');
      if (source === 'server' && error.code === 'name_conflict') return same('server_name_conflict');
      if (source === 'local_fs' && error.kind === 'symlink') return same('symlink');
      if (source === 'blocked') return same(`blocked_${kBlocked.has(error.reason) ? error.reason : 'unknown'}`);
      const parts =
        source === 'server_unknown'
          ? [error.http_status, error.raw_code, error.message]
          : [error.code, error.kind];
      return { kind: 'other', key: ['other', source, ...parts.map((p) => p ?? '')].join(':'), action: 'none' };
    }
    default:
      return { kind: 'other', key: `other:${event.type}`, action: 'none' };
  }
}

export type AttentionItem = { path: string; event: ServiceEvent };
export type AttentionGroup = Classified & { items: AttentionItem[] };

export function itemPath(event: ServiceEvent): string {
  const e = event as Record<string, unknown>;
  return String((event.type === 'incompatible_name' ? e.remote_path : e.path) ?? '');
}

// The attention entries in their groups, in the order the card shows them.
export function groupAttention(entries: Logged[], lang: string): AttentionGroup[] {
  const groups = new Map<string, AttentionGroup>();
  const items = sortTexts(
    entries.map((entry) => ({ path: itemPath(entry.event), event: entry.event })),
    (item) => item.path,
    lang,
  );
  for (const item of items) {
    const classified = classify(item.event);
    let group = groups.get(classified.key);
    if (!group) {
      group = { ...classified, items: [] };
      groups.set(classified.key, group);
    }
    group.items.push(item);
  }
  const rank = (kind: string) => kGroupOrder.indexOf(kind);
  return [...groups.values()].sort(
    (a, b) => rank(a.kind) - rank(b.kind) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0),
  );
}
