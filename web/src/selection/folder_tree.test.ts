import { describe, expect, it } from 'vitest';
import type { SelectionFolder } from '../bridge/types';
import { FolderTree, shownRows } from './folder_tree';

const folder = (id: string, parent: string | null, name = id): SelectionFolder => ({
  id,
  parent,
  name,
  size: 1,
  files: 1,
  local_size: 0,
  online_only: false,
});

// Each row as its depth and name.
function rows(folders: SelectionFolder[], expanded: string[]) {
  const { at, depth, length } = shownRows(new FolderTree(folders), new Set(expanded));
  return Array.from({ length }, (_, i) => `${depth[i]} ${folders[at[i]!]!.name}`);
}

describe('the rows of the folder tree', () => {
  const family = [folder('a', null), folder('b', 'a'), folder('c', null), folder('d', 'a'), folder('e', 'b')];

  it.each([
    { what: 'nothing expanded shows the roots in the answer order', folders: family, expanded: [], want: ['1 a', '1 c'] },
    { what: 'an expanded folder has its children after it', folders: family, expanded: ['a'], want: ['1 a', '2 b', '2 d', '1 c'] },
    { what: 'expanded folders nest', folders: family, expanded: ['a', 'b'], want: ['1 a', '2 b', '3 e', '2 d', '1 c'] },
    { what: 'a folder below a closed one stays hidden', folders: family, expanded: ['b'], want: ['1 a', '1 c'] },
    {
      what: 'a folder whose parent is not listed is a root in its place',
      folders: [folder('a', null), folder('x', 'gone'), folder('b', 'a')],
      expanded: ['a'],
      want: ['1 a', '2 b', '1 x'],
    },
    {
      what: 'folders in a loop are never reached',
      folders: [folder('a', 'b'), folder('b', 'a'), folder('s', 's'), folder('r', null)],
      expanded: ['a', 'b', 's', 'r'],
      want: ['1 r'],
    },
    {
      what: 'an id listed twice shows its children under both',
      folders: [folder('a', null, 'first'), folder('a', null, 'second'), folder('c', 'a')],
      expanded: ['a'],
      want: ['1 first', '2 c', '1 second', '2 c'],
    },
  ])('$what', ({ folders, expanded, want }) => {
    expect(rows(folders, expanded)).toEqual(want);
  });

  it('says which folders have children', () => {
    const tree = new FolderTree(family);
    expect(['a', 'b', 'c', 'e', 'gone'].map((id) => tree.hasChildren(id))).toEqual([true, true, false, false, false]);
  });
});

describe('the folders by id', () => {
  it('finds every folder of a large account and nothing else', () => {
    const ids = Array.from({ length: 20_000 }, (_, i) => (i % 3 === 0 ? `${i}` : i % 3 === 1 ? `n-${i}-è` : `${'x'.repeat(40)}${i}`));
    const folders = ids.map((id, i) => folder(id, i === 0 ? null : ids[(i - 1) >> 1]!));
    const tree = new FolderTree(folders);
    expect(folders.every((f) => tree.get(f.id) === f && tree.has(f.id))).toBe(true);
    expect(['', '20000', 'n-1', 'x'.repeat(40)].some((id) => tree.has(id) || tree.get(id))).toBe(false);
    // Each folder but the first below its parent, two to a parent.
    expect(tree.roots).toEqual(new Int32Array([0]));
    expect([...tree.children(ids[0]!)]).toEqual([1, 2]);
    expect([...tree.children(ids[9_999]!)]).toEqual([19_999]);
  });

  it('keeps the last folder listed with an id', () => {
    const later = folder('a', null, 'later');
    expect(new FolderTree([folder('a', null, 'earlier'), later]).get('a')).toBe(later);
  });
});
