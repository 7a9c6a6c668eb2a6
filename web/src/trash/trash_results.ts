import type { TrashItem, TrashRestoreResult } from '../bridge/types';
import type { T } from '../texts/t';

export type ResultMessage = { tone: 'ok' | 'info' | 'error'; text: string };

// Answers that mean the item is no longer in this trash.
const kGone = new Set(['not_found', 'not_in_trash']);

const restored = (result: TrashRestoreResult) => result.status === 'restored';

export function restoreMessages(t: T, results: TrashRestoreResult[], items: TrashItem[]): ResultMessage[] {
  const names = new Map(items.map((item) => [item.id, item.name]));
  const nameOf = (result: TrashRestoreResult) => names.get(result.id) ?? result.entry?.name ?? '';
  const messages: ResultMessage[] = [];
  const done = results.filter(restored);
  if (done.length > 0) {
    // A file counts itself even when the server counted nothing inside it.
    const count = done.reduce((sum, result) => sum + Math.max(1, result.restored_items ?? 0), 0);
    messages.push({ tone: 'ok', text: t('trash.result.restored', { count }) });
  }
  for (const result of results) {
    const name = nameOf(result);
    if (restored(result)) {
      if (result.relocated) messages.push({ tone: 'info', text: t('trash.result.relocated', { name }) });
      if (result.renamed && result.entry) {
        messages.push({ tone: 'info', text: t('trash.result.renamed', { name, new_name: result.entry.name ?? '' }) });
      }
    } else if (result.error === 'folder_too_deep') {
      messages.push({ tone: 'error', text: t('trash.result.folder_too_deep', { name }) });
    } else if (!kGone.has(result.error ?? '')) {
      messages.push({ tone: 'error', text: t('trash.result.failed', { name }) });
    }
  }
  return messages;
}

// The ids that leave the list after a restore.
export function leavingIds(results: TrashRestoreResult[]): Set<string> {
  return new Set(results.filter((r) => restored(r) || kGone.has(r.error ?? '')).map((r) => r.id));
}

// A later page adds only what is not listed yet.
export function appendPage(listed: TrashItem[], page: TrashItem[]): TrashItem[] {
  const known = new Set(listed.map((item) => item.id));
  const added = page.filter((item) => !known.has(item.id) && known.add(item.id));
  return added.length === 0 ? listed : [...listed, ...added];
}

// The folder an item was deleted from; none for the top of the archive.
export function parentFolder(originalPath: string): string | null {
  const cut = originalPath.lastIndexOf('/');
  return cut > 0 ? originalPath.slice(0, cut) : null;
}
