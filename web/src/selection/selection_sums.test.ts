import { describe, expect, it } from 'vitest';
import type { SelectionFolder, SelectionSpace, SelectionView } from '../bridge/types';
import { GiB } from '../testing/fixtures';
import { confirmation, folderMap, isOnlineOnly, neededSpace, toggled } from './selection_sums';

const folder = (id: string, parent: string | null, size: number | null, local = 0): SelectionFolder => ({
  id,
  parent,
  name: id,
  size,
  files: 1,
  local_size: local,
  online_only: false,
});
const space = (id: string, selected: boolean, size: number | null): SelectionSpace => ({ id, name: id, selected, size, files: null, freeing: false });
const view = (folders: SelectionFolder[], spaces: SelectionSpace[] = [], fields: Partial<SelectionView> = {}): SelectionView => ({
  first_choice: false,
  ready: true,
  folders,
  root_files_size: 0,
  root_files: 0,
  total_size: folders.filter((f) => f.parent === null).reduce((sum, f) => sum + (f.size ?? 0), 0),
  total_files: 0,
  total_local: 0,
  workspaces_available: spaces.length > 0,
  spaces,
  free_disk: null,
  ...fields,
});

const tree = view([folder('foto', null, 3 * GiB, GiB), folder('2025', 'foto', GiB, GiB), folder('doc', null, GiB, GiB)]);

describe('confirmation sums', () => {
  it.each<[string, SelectionView, string[], string[], Record<string, boolean>, Partial<ReturnType<typeof confirmation>>]>([
    ['bringing back 3 GB with 1 GB local downloads 2 GB', tree, ['foto'], [], {}, { download: 2 * GiB, freed: 0, changed: true }],
    ['a fully local 1 GB folder online only frees 1 GB', tree, [], ['doc'], {}, { download: 0, freed: GiB, changed: true }],
    ['a subfolder inside a changed parent is not counted twice', tree, [], ['foto'], {}, { freed: GiB }],
    ['unchecking a selected space switches spaces off', view([], [space('w1', true, null)]), [], [], { w1: false }, { spacesOff: true, changed: true }],
    ['checking a space downloads its size', view([], [space('w1', false, 5 * GiB)]), [], [], { w1: true }, { download: 5 * GiB, changed: true }],
    ['nothing changed', tree, ['doc'], ['doc'], {}, { download: 0, freed: 0, spacesOff: false, changed: false }],
  ])('%s', (_, v, start, now, spaces, expected) => {
    expect(confirmation(v, new Set(start), new Set(now), spaces)).toMatchObject(expected);
  });
});

describe('neededSpace', () => {
  it.each<[string, SelectionView, string[], Record<string, boolean>, ReturnType<typeof neededSpace>]>([
    ['everything', tree, [], {}, { bytes: 4 * GiB, incomplete: false, short: false }],
    ['a top-most online-only folder is left out, once', tree, ['foto', '2025'], {}, { bytes: GiB, incomplete: false, short: false }],
    ['a checked space without size is unknown', view([], [space('w1', true, null)]), [], { w1: true }, { bytes: 0, incomplete: true, short: false }],
    ['more than the free disk', view([folder('a', null, 4 * GiB)], [], { free_disk: 3 * GiB }), [], {}, { bytes: 4 * GiB, incomplete: false, short: true }],
    ['exactly the free disk', view([folder('a', null, 4 * GiB)], [], { free_disk: 4 * GiB }), [], {}, { bytes: 4 * GiB, incomplete: false, short: false }],
    ['short of disk once local data is counted', view([folder('a', null, 4 * GiB)], [], { total_local: GiB, free_disk: 2 * GiB }), [], {}, { bytes: 4 * GiB, incomplete: false, short: true }],
  ])('%s', (_, v, set, spaces, expected) => {
    expect(neededSpace(v, new Set(set), spaces)).toEqual(expected);
  });
});

describe('toggled', () => {
  const folders = folderMap(tree);
  it('leaves only the parent when it goes online only after a subfolder', () => {
    expect([...toggled('foto', new Set(['2025']), folders)]).toEqual(['foto']);
  });
  it('brings a folder back', () => {
    expect([...toggled('doc', new Set(['doc']), folders)]).toEqual([]);
  });
  it('follows ancestors, and stops on a loop', () => {
    expect(isOnlineOnly('2025', new Set(['foto']), folders)).toBe(true);
    const loop = folderMap(view([folder('a', 'b', 1), folder('b', 'a', 1)]));
    expect(isOnlineOnly('a', new Set(['z']), loop)).toBe(false);
  });
});
