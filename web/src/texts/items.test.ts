import { describe, expect, it } from 'vitest';
import { echo } from '../testing/echo';
import { itemErrorText, type ItemErrorCode } from './items';

describe('itemErrorText', () => {
  it.each<[ItemErrorCode, string]>([
    [{ source: 'server', code: 'read_only' }, 'server_error.read_only'],
    [{ source: 'server_unknown', message: 'Nope', http_status: 500, raw_code: 'R' }, 'Nope (HTTP 500 · R)'],
    [{ source: 'server_unknown', http_status: 500 }, 'item_error.server_unknown (HTTP 500)'],
    [{ source: 'server_unknown' }, 'item_error.server_unknown'],
    [{ source: 'blocked', reason: 'ransomware', family: 'Lock' }, 'item_error.blocked.ransomware_family {"family":"Lock"}'],
    [{ source: 'blocked', reason: 'ransomware' }, 'item_error.blocked.ransomware'],
    [{ source: 'blocked', reason: 'file_type', blocked_by: 'admin' }, 'item_error.blocked.file_type_by {"blocked_by":"admin"}'],
    [
      { source: 'blocked', reason: 'ransomware', family: 'Lock', message: 'Call us' },
      'item_error.blocked.ransomware_family {"family":"Lock"} item_error.blocked.server_message {"message":"Call us"}',
    ],
    [{ source: 'local_fs', kind: 'permission_denied' }, 'fs_error.permission_denied'],
    [{ source: 'retries_exhausted', attempts: 5 }, 'item_error.retries_exhausted {"attempts":5}'],
    [{ source: 'repeated_conflict' }, 'item_error.repeated_conflict'],
  ])('%j', (error, expected) => expect(itemErrorText(echo, error)).toBe(expected));

  it('tells the room a full disk lacks where it is known', () => {
    const full = { source: 'local_fs', kind: 'no_space', needed: 3 * 1024 * 1024 };
    expect(itemErrorText(echo, full, 'en')).toBe('fs_error.no_space_needed {"size":"3 MB"}');
    expect(itemErrorText(echo, { source: 'local_fs', kind: 'no_space' }, 'en')).toBe('fs_error.no_space');
  });
});
