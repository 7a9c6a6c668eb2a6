import type { SelectionFolder, SelectionView } from '../bridge/types';
import type { Folders } from './selection_sums';

const kNone = new Int32Array(0);
// Ids come from the server: a seed of the page's own keeps a set made to
// crowd one run of slots from being made in advance.
const kSeed = (Math.random() * 0x1_0000_0000) | 0;

// The folders of one answer by id and by parent, in typed arrays. A Map cost
// a large account most of its first paint: the engine's first hash of every
// fresh id string, and growing tables on the page's heap for its collector to
// walk. Here it is one pass over the ids and one over the parents; the lists of
// children are made on the first expansion.
export class FolderTree implements Folders {
  readonly list: readonly SelectionFolder[];
  // Folders whose parent is not listed, in the answer's order.
  readonly roots: Int32Array;
  // Open addressing by id: a slot holds a position plus one, 0 when free.
  private readonly slots: Int32Array;
  // Per folder the position of its parent, -1 for a root.
  private readonly parentAt: Int32Array;
  private readonly childCount: Int32Array;
  private childIndex: { start: Int32Array; order: Int32Array } | null = null;

  constructor(list: readonly SelectionFolder[]) {
    const n = list.length;
    this.list = list;
    let size = 8;
    while (size < 2 * n) size *= 2;
    this.slots = new Int32Array(size);
    // A later folder with the same id takes its place, as in a map.
    for (let i = 0; i < n; i++) this.slots[this.slotOf(list[i]!.id)] = i + 1;
    this.parentAt = new Int32Array(n);
    this.childCount = new Int32Array(n);
    const roots = new Int32Array(n);
    let rootCount = 0;
    for (let i = 0; i < n; i++) {
      const parent = list[i]!.parent;
      const at = parent === null ? -1 : this.slots[this.slotOf(parent)]! - 1;
      this.parentAt[i] = at;
      if (at < 0) roots[rootCount++] = i;
      else this.childCount[at]!++;
    }
    this.roots = roots.subarray(0, rootCount);
  }

  get(id: string): SelectionFolder | undefined {
    const at = this.positionOf(id);
    return at < 0 ? undefined : this.list[at];
  }

  has(id: string): boolean {
    return this.positionOf(id) >= 0;
  }

  hasChildren(id: string): boolean {
    const at = this.positionOf(id);
    return at >= 0 && this.childCount[at]! > 0;
  }

  // Positions of the children in the answer's order; a folder listed twice
  // has the children of its id under both.
  children(id: string): Int32Array {
    const at = this.positionOf(id);
    if (at < 0 || this.childCount[at] === 0) return kNone;
    const { start, order } = (this.childIndex ??= this.indexChildren());
    return order.subarray(start[at], start[at + 1]);
  }

  private positionOf(id: string): number {
    return this.slots[this.slotOf(id)]! - 1;
  }

  // The slot that holds `id`, or the free one where it would go.
  private slotOf(id: string): number {
    const mask = this.slots.length - 1;
    let hash = kSeed;
    for (let k = 0; k < id.length; k++) hash = Math.imul(hash ^ id.charCodeAt(k), 0x01000193);
    // Every bit of the sum reaches the slot, also in a small table.
    hash = Math.imul(hash ^ (hash >>> 16), 0x85ebca6b);
    hash = Math.imul(hash ^ (hash >>> 13), 0xc2b2ae35);
    let slot = (hash ^ (hash >>> 16)) & mask;
    for (let held = this.slots[slot]!; held !== 0 && this.list[held - 1]!.id !== id; held = this.slots[slot]!) slot = (slot + 1) & mask;
    return slot;
  }

  private indexChildren() {
    const n = this.list.length;
    const start = new Int32Array(n + 1);
    for (let i = 0; i < n; i++) start[i + 1] = start[i]! + this.childCount[i]!;
    const next = start.slice(0, n);
    const order = new Int32Array(start[n]!);
    for (let i = 0; i < n; i++) {
      const parent = this.parentAt[i]!;
      if (parent >= 0) order[next[parent]!++] = i;
    }
    return { start, order };
  }
}

// The rows as they stand one under the other: roots, and the children of
// every expanded folder after it. Per row the folder's position and depth.
export type Rows = { at: Int32Array; depth: Int32Array; length: number };

export function shownRows(tree: FolderTree, expanded: ReadonlySet<string>): Rows {
  // Every folder once, unless an id listed twice shows its children twice.
  let at: Int32Array = new Int32Array(tree.list.length);
  let depth: Int32Array = new Int32Array(tree.list.length);
  let length = 0;
  const stack: { list: Int32Array; next: number }[] = [{ list: tree.roots, next: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1]!;
    if (top.next === top.list.length) {
      stack.pop();
      continue;
    }
    if (length === at.length) [at, depth] = [grown(at), grown(depth)];
    const position = top.list[top.next++]!;
    at[length] = position;
    depth[length++] = stack.length;
    // Asking an empty set still hashes the id, a cost on every row of a
    // large account's first paint.
    const id = tree.list[position]!.id;
    if (expanded.size > 0 && expanded.has(id)) {
      const kids = tree.children(id);
      if (kids.length > 0) stack.push({ list: kids, next: 0 });
    }
  }
  return { at, depth, length };
}

function grown(array: Int32Array): Int32Array {
  const bigger = new Int32Array(array.length * 2 + 8);
  bigger.set(array);
  return bigger;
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
