import type { EngineState, ServiceEvent } from '../bridge/types';
import { catalogues, lookup } from '../text/catalogue';
import type { TextArgs } from '../text/translate';
import { itemErrorText, type ItemErrorCode } from './items';
import { formatSize } from './sizes';
import { serviceStateText } from './states';
import type { T } from './t';

const lastComponent = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? path;

// The event's own scalar fields, as placeholders.
function ownFields(event: ServiceEvent): TextArgs {
  const args: TextArgs = {};
  for (const [name, value] of Object.entries(event)) {
    if (typeof value === 'string' || typeof value === 'number') args[name] = value;
    else if (typeof value === 'boolean') args[name] = String(value);
  }
  return args;
}

// A key composed from what the native side sent; one the catalogue lacks
// (a notice without a text, a module a newer server names) gives no line.
const known = (key: string) => lookup(catalogues.en, key) !== undefined;

// The activity line of an event; none for the types that have none.
export function eventText(t: T, event: ServiceEvent, lang: string): string | undefined {
  const e = event as Record<string, any>;
  const line = (key: string, args?: Parameters<T>[1]) => (known(key) ? t(key, args) : undefined);
  const size = (bytes: unknown) => formatSize(Number(bytes ?? 0), lang);
  switch (event.type) {
    case 'progress':
    case 'attention_resolved':
      return undefined;
    case 'state_changed':
      return serviceStateText(t, e.state as EngineState);
    case 'item_synced':
      return line(`event.item_synced.${e.direction}.${e.action}`, { path: e.path });
    case 'conflict':
      return t('event.conflict', ownFields(event));
    case 'incompatible_name':
      return t('event.incompatible_name', {
        ...ownFields(e.issue ?? {}),
        remote_path: e.remote_path,
        reason: t(`name_issue.${e.issue?.code}`, ownFields(e.issue ?? {})),
      });
    case 'read_only_violation':
      return t(e.conflict_copy ? 'event.read_only_violation_copy' : 'event.read_only_violation', {
        path: e.path,
        conflict_copy: e.conflict_copy,
        reason: t(`read_only_reason.${e.reason}`),
      });
    case 'quota_updated':
      return e.total == null
        ? t('event.quota_unlimited', { used: size(e.used) })
        : t('event.quota_updated', { used: size(e.used), total: size(e.total) });
    case 'quota_full':
      return t('event.quota_full');
    case 'mass_change_pending': {
      const shared: string[] = e.shared_folders ?? [];
      if (shared.length === 1) return t('mass_delete.shared_one', { name: lastComponent(shared[0]!) });
      if (shared.length > 1) return t('mass_delete.shared_many', { count: shared.length });
      return line(`event.mass_change_pending.${e.kind}.${e.direction}`, { count: e.count });
    }
    case 'item_error':
      return t('event.item_error', { path: e.path, reason: itemErrorText(t, e.error as ItemErrorCode, lang) });
    case 'role_restricted':
      return t(e.action === 'write' ? 'event.role_restricted_write' : 'event.role_restricted', {
        space: e.space ?? '',
        path: e.path,
      });
    case 'shares_added':
      return e.count === 1
        ? t('event.shares_added', { name: e.name, owner: e.owner })
        : t('event.shares_added_many', { count: e.count });
    case 'share_rights_changed':
      return line(`event.share_rights_changed.${e.edit ? 'edit' : 'view'}`, { name: e.name });
    case 'plesk_backup_no_space':
      return t('event.plesk_backup_no_space', { required: size(e.required), available: size(e.available) });
    case 'cross_perimeter_move':
      return t(e.waiting ? 'event.cross_perimeter_move' : 'event.cross_perimeter_move_done', { path: e.path });
    case 'module_disabled':
      return line(`event.module_disabled.${e.module}`);
    case 'workspace_archived':
      return line(`event.workspace_archived.${e.reason}`, { space: e.space ?? '', path: e.path });
    case 'workspace_renamed':
      return t('event.workspace_renamed', { space: e.space ?? '', from: e.from, to: e.to });
    case 'space_freed':
      return t(e.files === 1 ? 'event.space_freed_one' : 'event.space_freed', {
        count: e.files,
        size: size(e.bytes),
      });
    default:
      return line(`event.${event.type}`, ownFields(event));
  }
}
