import type { SelectionFolder, SelectionView } from '../bridge/types';
import type { Folders } from './selection_sums';

export type Tree = { folders: Folders; children: Map<string | null, SelectionFolder[]> };

// Built once per answer: folders by id and by parent; a folder whose parent
// is not listed is a root.
export function buildTree(view: SelectionView): Tree {
  const folders: Folders = new Map(view.folders.map((folder) => [folder.id, folder]));
  const children = new Map<string | null, SelectionFolder[]>();
  for (const folder of view.folders) {
    const parent = folder.parent !== null && folders.has(folder.parent) ? folder.parent : null;
    const list = children.get(parent);
    if (list) list.push(folder);
    else children.set(parent, [folder]);
  }
  return { folders, children };
}

export type Row = { folder: SelectionFolder; depth: number };

// The rows as they stand one under the other: roots, and the children of
// every expanded folder after it.
export function shownRows(tree: Tree, expanded: ReadonlySet<string>): Row[] {
  const rows: Row[] = [];
  const stack: { list: SelectionFolder[]; at: number }[] = [{ list: tree.children.get(null) ?? [], at: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1]!;
    const folder = top.list[top.at++];
    if (!folder) {
      stack.pop();
      continue;
    }
    rows.push({ folder, depth: stack.length });
    const kids = tree.children.get(folder.id);
    if (kids && expanded.has(folder.id)) stack.push({ list: kids, at: 0 });
  }
  return rows;
}

const sameFolder = (a: SelectionFolder, b: SelectionFolder) =>
  a.id === b.id &&
  a.parent === b.parent &&
  a.name === b.name &&
  a.size === b.size &&
  a.files === b.files &&
  a.local_size === b.local_size &&
  a.online_only === b.online_only;

// A poll that answers what is already shown changes nothing on screen.
export function sameView(a: SelectionView, b: SelectionView): boolean {
  const { folders: af, spaces: as, ...aRest } = a;
  const { folders: bf, spaces: bs, ...bRest } = b;
  if (JSON.stringify(aRest) !== JSON.stringify(bRest) || JSON.stringify(as) !== JSON.stringify(bs)) return false;
  return af.length === bf.length && af.every((folder, i) => sameFolder(folder, bf[i]!));
}
