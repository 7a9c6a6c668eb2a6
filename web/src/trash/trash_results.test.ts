import { describe, expect, it } from 'vitest';
import type { TrashItem, TrashRestoreResult } from '../bridge/types';
import { echo } from '../testing/echo';
import { trashItem } from '../testing/fixtures';
import { appendPage, leavingIds, parentFolder, restoreMessages } from './trash_results';

const result = (fields: Partial<TrashRestoreResult> & { id: string }): TrashRestoreResult => ({
  status: 'restored',
  error: null,
  renamed: false,
  relocated: false,
  restored_items: 0,
  entry: null,
  ...fields,
});
const failed = (id: string, error: string) => result({ id, status: 'error', error });

describe('restoreMessages', () => {
  const items: TrashItem[] = [trashItem('a', 'Fatture'), trashItem('b', 'nota.txt'), trashItem('c', 'foto.jpg')];
  it.each<[string, TrashRestoreResult[], string[]]>([
    ['a folder counts its items, a file at least one', [result({ id: 'a', restored_items: 12 }), result({ id: 'b' })], ['ok trash.result.restored {"count":13}']],
    ['gone items say nothing', [failed('a', 'not_found'), failed('b', 'not_in_trash')], []],
    [
      'relocated and renamed, in order',
      [result({ id: 'a', relocated: true }), result({ id: 'b', renamed: true, entry: { name: 'nota (2).txt' } })],
      ['ok trash.result.restored {"count":2}', 'info trash.result.relocated {"name":"Fatture"}', 'info trash.result.renamed {"name":"nota.txt","new_name":"nota (2).txt"}'],
    ],
    ['renamed without an entry says nothing more', [result({ id: 'b', renamed: true })], ['ok trash.result.restored {"count":1}']],
    ['too deep and other failures', [failed('a', 'folder_too_deep'), failed('c', 'conflict')], ['error trash.result.folder_too_deep {"name":"Fatture"}', 'error trash.result.failed {"name":"foto.jpg"}']],
    ['an unlisted item takes the entry name', [result({ id: 'z', status: 'error', error: 'unknown', entry: { name: 'altro' } })], ['error trash.result.failed {"name":"altro"}']],
    ['an unlisted item without entry has no name', [failed('z', 'unknown')], ['error trash.result.failed {"name":""}']],
  ])('%s', (_, results, expected) => {
    expect(restoreMessages(echo, results, items).map((m) => `${m.tone} ${m.text}`)).toEqual(expected);
  });
});

describe('leavingIds', () => {
  it('drops restored and gone items, keeps failed ones', () => {
    const ids = leavingIds([result({ id: 'a' }), failed('b', 'not_found'), failed('c', 'not_in_trash'), failed('d', 'conflict')]);
    expect([...ids].sort()).toEqual(['a', 'b', 'c']);
  });
});

describe('appendPage', () => {
  it('lists a repeated id once', () => {
    const first = [trashItem('a'), trashItem('b')];
    const merged = appendPage(first, [trashItem('b'), trashItem('c'), trashItem('c')]);
    expect(merged.map((item) => item.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('parentFolder', () => {
  it.each<[string, string | null]>([
    ['/Documenti/2026/nota.txt', '/Documenti/2026'],
    ['/nota.txt', null],
    ['nota.txt', null],
  ])('%s', (path, expected) => {
    expect(parentFolder(path)).toBe(expected);
  });
});
