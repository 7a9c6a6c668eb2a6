import type { UploadGuardView } from '../bridge/types';
import { sortTexts } from '../texts/collation';

const kListed = 10;

export type Listed = { shown: string[]; others: number };

// The files of a deletion: folders (ending in "/") are not counted.
export function deletedFiles(paths: string[], lang: string): Listed {
  const files = sortTexts(
    paths.filter((path) => !path.endsWith('/')),
    (path) => path,
    lang,
  );
  return { shown: files.slice(0, kListed), others: Math.max(0, files.length - kListed) };
}

// The most suspicious files come first when the engine ranked them.
export function guardedFiles(guard: UploadGuardView, lang: string): Listed {
  const ranked = guard.ransomware > 0 || guard.encrypted > 0;
  const paths = ranked ? guard.paths : sortTexts(guard.paths, (path) => path, lang);
  const shown = paths.slice(0, kListed);
  const counted = guard.modified + guard.suspicious + guard.ransomware + guard.encrypted;
  return { shown, others: Math.max(0, Math.max(counted, paths.length) - shown.length) };
}

export function guardNotice(guard: UploadGuardView): string {
  if (guard.ransomware > 0) return 'event.upload_guard_ransomware';
  if (guard.encrypted > 0) return 'event.upload_guard_encrypted';
  return 'event.upload_guard_triggered';
}

export function restoreRow(guard: UploadGuardView, offersRestorePoint: boolean): 'dated' | 'plain' | null {
  if (guard.restore_point_known) return guard.restore_point_url ? 'dated' : null;
  return offersRestorePoint ? 'plain' : null;
}
