import { describe, expect, it } from 'vitest';
import type { Logged, ServiceEvent } from '../bridge/types';
import { classify, groupAttention, type Classified } from './attention';

const itemError = (error: Record<string, unknown>): ServiceEvent => ({ type: 'item_error', path: '/p', error });
const name = (code: string): ServiceEvent => ({ type: 'incompatible_name', remote_path: '/n', issue: { code } });

describe('classify', () => {
  const plain = (kind: string, action: Classified['action'] = 'none'): Classified => ({ kind, key: kind, action });
  it.each<[ServiceEvent, Classified]>([
    [{ type: 'rejected', reason: 'infected' }, plain('infected')],
    [{ type: 'rejected', reason: 'too_large_to_scan' }, plain('too_large_to_scan')],
    [{ type: 'rejected', reason: 'other' }, plain('rejected')],
    [{ type: 'locked', path: '/l' }, plain('locked')],
    [{ type: 'read_only_violation', reason: 'legal_hold' }, plain('read_only_legal_hold')],
    [{ type: 'read_only_violation', reason: 'plesk_backup' }, plain('read_only_plesk_backup')],
    [{ type: 'read_only_violation', reason: 'mystery' }, plain('read_only_permission')],
    [name('name_too_long'), plain('name_too_long', 'open_web')],
    [name('collision'), plain('collision', 'open_web')],
    [name('control_char'), plain('forbidden_char', 'open_web')],
    [name('emoji'), plain('invalid_name', 'open_web')],
    [itemError({ source: 'retries_exhausted', attempts: 3 }), plain('retries_exhausted', 'retry')],
    [itemError({ source: 'repeated_conflict' }), plain('repeated_conflict')],
    [itemError({ source: 'server', code: 'read_only' }), plain('read_only')],
    [itemError({ source: 'server', code: 'name_conflict' }), plain('server_name_conflict')],
    [itemError({ source: 'local_fs', kind: 'symlink' }), plain('symlink')],
    [itemError({ source: 'blocked', reason: 'office_macros' }), plain('blocked_office_macros')],
    [itemError({ source: 'blocked', reason: 'new_rule' }), plain('blocked_unknown')],
    [itemError({ source: 'server', code: 'quota_exceeded' }), { kind: 'other', key: 'other:server:quota_exceeded:', action: 'none' }],
    [itemError({ source: 'local_fs', kind: 'permission_denied' }), { kind: 'other', key: 'other:local_fs::permission_denied', action: 'none' }],
    [
      itemError({ source: 'server_unknown', http_status: 500, raw_code: 'X', message: 'm' }),
      { kind: 'other', key: 'other:server_unknown:500:X:m', action: 'none' },
    ],
    [{ type: 'conflict', path: '/c' }, { kind: 'other', key: 'other:conflict', action: 'none' }],
  ])('%j', (event, expected) => expect(classify(event)).toEqual(expected));
});

describe('groupAttention', () => {
  const logged = (event: ServiceEvent): Logged => ({ at: 0, count: 1, event });
  it('orders groups by kind and items by path with numbers and accents', () => {
    const groups = groupAttention(
      [
        logged({ type: 'locked', path: '/b' }),
        logged({ type: 'rejected', reason: 'infected', path: '/z' }),
        logged({ type: 'locked', path: '/file10' }),
        logged({ type: 'locked', path: '/file9' }),
        logged({ type: 'locked', path: '/Élan' }),
        logged(name('name_too_long')),
        logged({ type: 'conflict', path: '/c' }),
        logged(itemError({ source: 'server', code: 'zz' })),
      ],
      'en',
    );
    expect(groups.map((group) => group.key)).toEqual([
      'infected',
      'name_too_long',
      'other:conflict',
      'other:server:zz:',
      'locked',
    ]);
    expect(groups.at(-1)!.items.map((item) => item.path)).toEqual(['/b', '/Élan', '/file9', '/file10']);
    expect(groups[1]!.items[0]!.path).toBe('/n');
  });
});
