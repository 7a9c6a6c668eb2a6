import { describe, expect, it } from 'vitest';
import type { StatusResponse, StatusView } from '../bridge/types';
import * as fx from '../testing/fixtures';
import { echo } from '../testing/echo';
import { kShareReviewPauseMs, panelEntries, panelStatusLine, shareReviewShown } from './panel_lines';

const withStatus = (fields: Partial<StatusView>) => fx.running(fields);

describe('panelStatusLine', () => {
  const noSpace = { available: true, selected: true, ask_continue: false, no_space: { required: 2048, available: 1024 } };
  it.each<[string, StatusResponse | null, number, string, string | null]>([
    ['guard wins over held deletes', withStatus({ upload_guard: fx.uploadGuard(), pending_deletes: 3, pending_mass_changes: 1 }), 0, 'status.upload_guard', 'upload_guard'],
    ['held deletes', withStatus({ pending_deletes: 3, pending_mass_changes: 1 }), 0, 'status.deletes_pending {"count":3}', 'mass_change'],
    ['held changes', withStatus({ pending_mass_changes: 2 }), 0, 'status.mass_pending', 'mass_change'],
    ['backup without space', withStatus({ plesk_backup: noSpace }), 0, 'status.plesk_backup_no_space {"required":"2 kB","available":"1 kB"}', null],
    ['unselected backup', withStatus({ plesk_backup: { ...noSpace, selected: false } }), 0, 'panel.up_to_date', null],
    ['idle', withStatus({}), 4, 'panel.up_to_date', null],
    ['syncing with transfers', withStatus({ state: { state: 'syncing' } }), 5, 'panel.syncing_count {"count":5}', null],
    ['syncing without transfers', withStatus({ state: { state: 'syncing' } }), 0, 'state.syncing', null],
    ['paused', withStatus({ state: { state: 'paused', reason: 'user' } }), 0, 'panel.paused_reason {"reason":"state.paused.user"}', null],
    ['offline', withStatus({ state: { state: 'offline' } }), 0, 'state.offline', null],
    ['no status, an error', { configured: true, starting: false, status: null, error: { kind: 'network' } }, 0, 'main.not_running', null],
    ['no status, no error', null, 0, 'state.syncing', null],
    ['signed out', { configured: false, starting: false, status: null, error: null }, 0, 'tray.not_configured', null],
    ['signed out after a failed start', { configured: false, starting: false, status: null, error: { kind: 'network' } }, 0, 'tray.not_configured', null],
  ])('%s', (_, response, transfers, text, screen) => {
    expect(panelStatusLine(echo, response, transfers, 'en')).toEqual({ text, screen });
  });
});

describe('shareReviewShown', () => {
  const now = Date.UTC(2026, 5, 1);
  const hour = 3_600_000;
  it.each<[string, number, number | null, boolean]>([
    ['never dismissed', 2, null, true],
    ['dismissed 23 hours ago', 2, now - 23 * hour, false],
    ['dismissed exactly 24 hours ago', 2, now - kShareReviewPauseMs, true],
    ['dismissed 25 hours ago', 1, now - 25 * hour, true],
    ['no old links', 0, null, false],
  ])('%s', (_, oldLinks, dismissed, shown) => {
    expect(shareReviewShown(oldLinks, dismissed, now)).toBe(shown);
  });
});

describe('panelEntries', () => {
  const at = Date.UTC(2026, 0, 5, 9, 30);
  const entry = (event: Record<string, unknown>) => ({ at, count: 1, event: event as never });
  it('keeps the panel events, newest first, with the path each reveals', () => {
    const entries = panelEntries(
      echo,
      [
        entry({ type: 'item_synced', direction: 'upload', action: 'deleted', path: '/gone.txt' }),
        entry({ type: 'locked', path: '/not-in-panel.txt' }),
        entry({ type: 'conflict', path: '/a.txt', conflict_copy: '/a (copia).txt' }),
        entry({ type: 'conflict', path: '/b.txt' }),
        entry({ type: 'selective_set_aside', aside: '/Messi da parte/c' }),
        entry({ type: 'shares_added', count: 2 }),
        entry({ type: 'progress', pending_uploads: 1 }),
      ],
      'en',
    );
    expect(entries.map((e) => e.path)).toEqual([null, '/a (copia).txt', '/b.txt', '/Messi da parte/c', null]);
  });

  it('shows at most twenty', () => {
    const many = Array.from({ length: 30 }, (_, i) => fx.synced(`/f${i}`));
    expect(panelEntries(echo, many, 'en')).toHaveLength(20);
  });
});
