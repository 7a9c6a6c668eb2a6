import type { Logged, StatusResponse } from '../bridge/types';
import { clockTime } from '../texts/collation';
import { eventText } from '../texts/events';
import { formatSize } from '../texts/sizes';
import { serviceStateText } from '../texts/states';
import type { T } from '../texts/t';

export const kShareReviewPauseMs = 86_400_000;
const kShownActivity = 20;

const kPanelEvents = new Set([
  'item_synced',
  'shares_added',
  'share_revoked',
  'plesk_backup_removed',
  'local_copy_set_aside',
  'selective_set_aside',
  'space_freed',
  'conflict',
]);

export type PanelEntry = { key: number; at: string; text: string; path: string | null };

function revealedPath(event: Record<string, unknown>): string | null {
  const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
  switch (event.type) {
    case 'item_synced':
      return event.action === 'deleted' ? null : text(event.path);
    case 'conflict':
      return text(event.conflict_copy) ?? text(event.path);
    case 'local_copy_set_aside':
    case 'selective_set_aside':
      return text(event.aside);
    default:
      return null;
  }
}

export function panelEntries(t: T, entries: Logged[], lang: string): PanelEntry[] {
  const shown: PanelEntry[] = [];
  for (const [index, entry] of entries.entries()) {
    if (shown.length === kShownActivity) break;
    if (!kPanelEvents.has(entry.event.type)) continue;
    const text = eventText(t, entry.event, lang);
    if (!text) continue;
    shown.push({ key: index, at: clockTime(entry.at), text, path: revealedPath(entry.event) });
  }
  return shown;
}

export type StatusLine = { text: string; screen: 'upload_guard' | 'mass_change' | null };

// Files still in transfer as the status last counted them.
export function statusTransfers(response: StatusResponse | null): number {
  const progress = response?.status?.progress;
  return progress ? progress.pending_uploads + progress.pending_downloads : 0;
}

// Signed out, the panel offers nothing of the account.
export const signedOut = (response: StatusResponse | null) => response !== null && !response.configured;

export function panelStatusLine(t: T, response: StatusResponse | null, transfers: number, lang: string): StatusLine {
  const status = response?.status;
  if (signedOut(response)) return { text: t('tray.not_configured'), screen: null };
  if (!status) return { text: t(response?.error ? 'main.not_running' : 'state.syncing'), screen: null };
  if (status.upload_guard) return { text: t('status.upload_guard'), screen: 'upload_guard' };
  if ((status.pending_deletes ?? 0) > 0) {
    return { text: t('status.deletes_pending', { count: status.pending_deletes! }), screen: 'mass_change' };
  }
  if ((status.pending_mass_changes ?? 0) > 0) return { text: t('status.mass_pending'), screen: 'mass_change' };
  const backup = status.plesk_backup;
  if (backup?.available && backup.selected && backup.no_space) {
    const { required, available } = backup.no_space;
    return {
      text: t('status.plesk_backup_no_space', { required: formatSize(required, lang), available: formatSize(available, lang) }),
      screen: null,
    };
  }
  const state = status.state;
  switch (state.state) {
    case 'idle':
      return { text: t('panel.up_to_date'), screen: null };
    case 'syncing':
      return { text: transfers > 0 ? t('panel.syncing_count', { count: transfers }) : t('state.syncing'), screen: null };
    case 'paused':
      return { text: t('panel.paused_reason', { reason: serviceStateText(t, state) }), screen: null };
    default:
      return { text: serviceStateText(t, state), screen: null };
  }
}

// The review notice rests for a day after the user closed it.
export function shareReviewShown(oldLinks: number, dismissedMs: number | null, nowMs: number): boolean {
  return oldLinks > 0 && (dismissedMs === null || nowMs - dismissedMs >= kShareReviewPauseMs);
}
