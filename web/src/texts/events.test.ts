import { describe, expect, it } from 'vitest';
import type { ServiceEvent } from '../bridge/types';
import { echo } from '../testing/echo';
import { eventText } from './events';

describe('eventText', () => {
  it.each<[ServiceEvent, string | undefined]>([
    [{ type: 'progress', pending_uploads: 1 }, undefined],
    [{ type: 'attention_resolved' }, undefined],
    [{ type: 'state_changed', state: { state: 'idle' } }, 'state.idle'],
    [{ type: 'item_synced', direction: 'upload', action: 'created', path: '/a' }, 'event.item_synced.upload.created {"path":"/a"}'],
    [{ type: 'conflict', path: '/a', conflict_copy: '/a (1)' }, 'event.conflict {"type":"conflict","path":"/a","conflict_copy":"/a (1)"}'],
    [
      { type: 'incompatible_name', remote_path: '/x:y', issue: { code: 'forbidden_char', ch: ':' } },
      'event.incompatible_name {"code":"forbidden_char","ch":":","remote_path":"/x:y","reason":"name_issue.forbidden_char {\\"code\\":\\"forbidden_char\\",\\"ch\\":\\":\\"}"}',
    ],
    [
      { type: 'read_only_violation', path: '/r', conflict_copy: '/r2', reason: 'retention' },
      'event.read_only_violation_copy {"path":"/r","conflict_copy":"/r2","reason":"read_only_reason.retention"}',
    ],
    [
      { type: 'read_only_violation', path: '/r', conflict_copy: null, reason: 'legal_hold' },
      'event.read_only_violation {"path":"/r","conflict_copy":null,"reason":"read_only_reason.legal_hold"}',
    ],
    [{ type: 'quota_full' }, 'event.quota_full'],
    [{ type: 'mass_change_pending', kind: 'delete', direction: 'upload', count: 40, shared_folders: [] }, 'event.mass_change_pending.delete.upload {"count":40}'],
    [{ type: 'mass_change_pending', kind: 'delete', direction: 'upload', count: 4, shared_folders: ['/S/Team/'] }, 'mass_delete.shared_one {"name":"Team"}'],
    [{ type: 'mass_change_pending', kind: 'delete', direction: 'upload', count: 4, shared_folders: ['/a/', '/b/'] }, 'mass_delete.shared_many {"count":2}'],
    [
      { type: 'item_error', path: '/e', error: { source: 'local_fs', kind: 'not_found' } },
      'event.item_error {"path":"/e","reason":"fs_error.not_found"}',
    ],
    [{ type: 'role_restricted', action: 'write', space: null, path: '/p' }, 'event.role_restricted_write {"space":"","path":"/p"}'],
    [{ type: 'role_restricted', action: 'delete', space: 'Team', path: '/p' }, 'event.role_restricted {"space":"Team","path":"/p"}'],
    [{ type: 'shares_added', count: 1, name: 'N', owner: 'O' }, 'event.shares_added {"name":"N","owner":"O"}'],
    [{ type: 'shares_added', count: 3 }, 'event.shares_added_many {"count":3}'],
    [{ type: 'share_rights_changed', edit: false, name: 'N' }, 'event.share_rights_changed.view {"name":"N"}'],
    [{ type: 'cross_perimeter_move', waiting: true, path: '/m' }, 'event.cross_perimeter_move {"path":"/m"}'],
    [{ type: 'cross_perimeter_move', waiting: false, path: '/m' }, 'event.cross_perimeter_move_done {"path":"/m"}'],
    [{ type: 'module_disabled', module: 'trash' }, 'event.module_disabled.trash'],
    [{ type: 'workspace_archived', reason: 'revoked', space: 'S', path: '/w' }, 'event.workspace_archived.revoked {"space":"S","path":"/w"}'],
    [{ type: 'workspace_archived', reason: 'deleted', space: 'S', path: '/w' }, undefined],
    [{ type: 'module_disabled', module: 'approvals' }, undefined],
    [{ type: 'device_wipe_requested' }, undefined],
    [{ type: 'workspace_renamed', space: null, from: 'a', to: 'b' }, 'event.workspace_renamed {"space":"","from":"a","to":"b"}'],
    [{ type: 'share_revoked' }, 'event.share_revoked {"type":"share_revoked"}'],
    [{ type: 'local_copy_set_aside', aside: '/x' }, 'event.local_copy_set_aside {"type":"local_copy_set_aside","aside":"/x"}'],
  ])('%j', (event, expected) => expect(eventText(echo, event, 'en')).toBe(expected));

  it.each([
    [{ type: 'quota_updated', used: 1024, total: null }, /^event\.quota_unlimited \{"used":"1\s?kB"\}$/],
    [{ type: 'quota_updated', used: 1024, total: 2048 }, /^event\.quota_updated \{"used":"1\s?kB","total":"2\s?kB"\}$/],
    [{ type: 'space_freed', files: 1, bytes: 10 }, /^event\.space_freed_one \{"count":1,"size":"10\s?byte"\}$/],
    [{ type: 'space_freed', files: 2, bytes: 10 }, /^event\.space_freed \{"count":2/],
    [{ type: 'plesk_backup_no_space', required: 2048, available: 1024 }, /^event\.plesk_backup_no_space \{"required":"2\s?kB","available":"1\s?kB"\}$/],
  ])('%j writes sizes', (event, pattern) => expect(eventText(echo, event, 'en')).toMatch(pattern));
});
