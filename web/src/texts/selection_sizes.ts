import { formatSize } from './sizes';
import type { T } from './t';

// The size of a folder, space or share in selection lists.
export function sizeText(t: T, size: number | null | undefined, files: number | null | undefined, lang: string): string {
  if (size == null) return t('selection.size_unknown');
  const shown = formatSize(size, lang);
  return files == null ? shown : t('selection.size_files', { size: shown, count: files });
}
