import { unknownDetail } from './errors';
import { formatSize } from './sizes';
import type { T } from './t';

export type ItemErrorCode = {
  source: string;
  code?: string | null;
  http_status?: number | null;
  raw_code?: string | null;
  message?: string | null;
  reason?: string | null;
  family?: string | null;
  blocked_by?: string | null;
  kind?: string | null;
  needed?: number | null;
  attempts?: number | null;
};

function blockedText(t: T, error: ItemErrorCode): string {
  let text: string;
  if (error.reason === 'ransomware' && error.family) {
    text = t('item_error.blocked.ransomware_family', { family: error.family });
  } else if (error.reason === 'file_type' && error.blocked_by) {
    text = t('item_error.blocked.file_type_by', { blocked_by: error.blocked_by });
  } else {
    text = t(`item_error.blocked.${error.reason}`);
  }
  if (error.message) text += ` ${t('item_error.blocked.server_message', { message: error.message })}`;
  return text;
}

// `lang` formats the room a full disk lacks, where it is known.
export function itemErrorText(t: T, error: ItemErrorCode, lang?: string): string {
  switch (error.source) {
    case 'server':
      return t(`server_error.${error.code}`);
    case 'server_unknown': {
      const detail = unknownDetail(error);
      const text = error.message || t('item_error.server_unknown');
      return detail ? `${text} (${detail})` : text;
    }
    case 'blocked':
      return blockedText(t, error);
    case 'local_fs':
      if (error.needed != null && lang) return t('fs_error.no_space_needed', { size: formatSize(error.needed, lang) });
      return t(`fs_error.${error.kind}`);
    case 'retries_exhausted':
      return t('item_error.retries_exhausted', { attempts: error.attempts });
    default:
      return t(`item_error.${error.source}`);
  }
}
