import type { SelectionFolder, SelectionView } from '../bridge/types';

const kMaxDepth = 4096;

export type Folders = Pick<ReadonlyMap<string, SelectionFolder>, 'get' | 'has'>;

export const folderMap = (view: SelectionView): Folders => new Map(view.folders.map((folder) => [folder.id, folder]));

// A folder is online only when it or any folder above it is in the set.
export function isOnlineOnly(id: string | null, set: ReadonlySet<string>, folders: Folders): boolean {
  let current = id;
  for (let step = 0; current !== null && step < kMaxDepth; step++) {
    if (set.has(current)) return true;
    current = folders.get(current)?.parent ?? null;
  }
  return false;
}

// The top-most choice stands for its whole subtree.
export function toggled(id: string, set: ReadonlySet<string>, folders: Folders): Set<string> {
  const next = new Set(set);
  if (next.delete(id)) return next;
  for (const other of set) {
    if (isOnlineOnly(folders.get(other)?.parent ?? null, new Set([id]), folders)) next.delete(other);
  }
  next.add(id);
  return next;
}

export type Needed = { bytes: number; incomplete: boolean; short: boolean };

export function neededSpace(
  view: SelectionView,
  set: ReadonlySet<string>,
  spaces: Record<string, boolean>,
  folders: Folders = folderMap(view),
): Needed {
  let bytes = view.total_size;
  for (const id of set) {
    const folder = folders.get(id);
    if (folder && !isOnlineOnly(folder.parent, set, folders)) bytes -= folder.size ?? 0;
  }
  let incomplete = false;
  for (const space of view.spaces) {
    if (!spaces[space.id]) continue;
    if (space.size == null) incomplete = true;
    else bytes += space.size;
  }
  bytes = Math.max(0, bytes);
  const short = view.free_disk != null && bytes - view.total_local > view.free_disk;
  return { bytes, incomplete, short };
}

export type Confirmation = { download: number; freed: number; spacesOff: boolean; changed: boolean };

export function confirmation(
  view: SelectionView,
  start: ReadonlySet<string>,
  now: ReadonlySet<string>,
  spaces: Record<string, boolean>,
): Confirmation {
  const folders = folderMap(view);
  let download = 0;
  let freed = 0;
  for (const folder of view.folders) {
    const was = isOnlineOnly(folder.id, start, folders);
    const is = isOnlineOnly(folder.id, now, folders);
    if (was === is) continue;
    // Counted once, at the top of the part of the tree that changed.
    const parent = folder.parent;
    if (parent !== null && folders.has(parent)) {
      const parentWas = isOnlineOnly(parent, start, folders);
      const parentIs = isOnlineOnly(parent, now, folders);
      if (parentWas === was && parentIs === is) continue;
    }
    if (was) download += Math.max(0, (folder.size ?? 0) - folder.local_size);
    else freed += folder.local_size;
  }
  let spacesOff = false;
  let spacesChanged = false;
  for (const space of view.spaces) {
    const chosen = spaces[space.id] ?? space.selected;
    if (chosen !== space.selected) spacesChanged = true;
    if (chosen && !space.selected) download += space.size ?? 0;
    if (!chosen && space.selected) spacesOff = true;
  }
  const setsDiffer = start.size !== now.size || [...start].some((id) => !now.has(id));
  return { download, freed, spacesOff, changed: download > 0 || freed > 0 || spacesOff || setsDiffer || spacesChanged };
}
