import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_, pressButton } from './keys';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots2');
const kOpenBudgetMs = 150;

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const openPanel = (answers: Parameters<typeof signedIn>[0] = {}, colorScheme: 'light' | 'dark' = 'light') =>
  browser.open({ label: 'pannello', answers: signedIn({ open_folder: { ok: null }, reveal_path: { ok: null }, ...answers }) }, { colorScheme });
const statusLine = (page: TestPage) => page.page.locator('.panel-status');

describe('tray panel', () => {
  it('pauses from the panel and counts files in transfer without reloading', async () => {
    const page = await openPanel({ status: { ok: fx.running({ state: { state: 'syncing' } }) } });
    await statusLine(page).getByText(it_('state.syncing')).waitFor();
    const before = (await page.calls()).length;
    await page.emit('engine-event', { type: 'progress', pending_uploads: 3, pending_downloads: 2 });
    await statusLine(page).getByText(it_('panel.syncing_count', { count: 5 })).waitFor();
    expect(await page.calls()).toHaveLength(before);

    await pressButton(page.page, it_('panel.pause'));
    expect(await page.calls('send_command')).toEqual([{ cmd: 'send_command', args: { command: { command: 'pause' } } }]);
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.close();
  });

  it('reveals synced paths, but not deleted ones', async () => {
    const deleted = { at: Date.UTC(2026, 0, 5, 9, 0), count: 1, event: { type: 'item_synced', direction: 'download', action: 'deleted', path: '/via.txt' } };
    const long = `/Documenti/${'nome-lunghissimo-'.repeat(40)}<b>x</b>.odt`;
    const page = await openPanel({ recent_activity: { ok: [fx.synced(long), deleted] } });
    const rows = page.page.locator('.panel-activity button');
    await rows.first().waitFor();
    expect(await rows.nth(1).isDisabled()).toBe(true);
    // Names are text, and a long one is cut only on screen.
    expect(await page.page.locator('.panel-activity b').count()).toBe(0);
    await rows.first().click();
    expect(await page.calls('reveal_path')).toEqual([{ cmd: 'reveal_path', args: { path: long } }]);
    const box = await rows.first().boundingBox();
    expect(box!.height).toBeLessThan(40);
    await page.close();
  });

  it('sends the line with held deletes and the guard to the guard review', async () => {
    const page = await openPanel({
      status: { ok: fx.running({ upload_guard: fx.uploadGuard(), pending_deletes: 4, pending_mass_changes: 1 }) },
      open_protection_dialog: { ok: null },
    });
    await pressButton(page.page, it_('status.upload_guard'));
    expect(await page.calls('open_protection_dialog')).toEqual([{ cmd: 'open_protection_dialog', args: { screen: 'upload_guard' } }]);
    await page.close();
  });

  it('reads not running without a status, with pause disabled', async () => {
    const page = await openPanel({ status: { ok: { configured: true, starting: false, status: null, error: { kind: 'network' } } } });
    await statusLine(page).getByText(it_('main.not_running')).waitFor();
    expect(await page.page.getByRole('button', { name: it_('panel.pause') }).isDisabled()).toBe(true);
    await page.close();
  });

  it('rests the share review for a day after closing it', async () => {
    const capabilities = { ...fx.statusView().capabilities, old_links: 3, web_links: [{ kind: 'shared_by_me', url: 'https://archivio.example.it/condivisi' }] };
    const hour = 3_600_000;
    const recent = await openPanel({
      app_info: { ok: fx.appInfo({ share_review_dismissed_ms: Date.now() - 23 * hour }) },
      status: { ok: fx.running({ capabilities }) },
    });
    await statusLine(recent).getByText(it_('panel.up_to_date')).waitFor();
    expect(await recent.page.getByText(it_('share_review.notice', { count: 3 })).count()).toBe(0);
    await recent.close();

    const page = await openPanel({
      app_info: { ok: fx.appInfo({ share_review_dismissed_ms: Date.now() - 25 * hour }) },
      status: { ok: fx.running({ capabilities }) },
      open_web_link: { ok: true },
      dismiss_share_review: { ok: null },
    });
    const notice = page.page.getByText(it_('share_review.notice', { count: 3 }));
    await notice.waitFor();
    await page.page.getByRole('button', { name: it_('share_review.open') }).click();
    expect(await page.calls('open_web_link')).toEqual([{ cmd: 'open_web_link', args: { kind: 'shared_by_me' } }]);
    await pressButton(page.page, it_('common.close'));
    await notice.waitFor({ state: 'detached' });
    expect(await page.calls('dismiss_share_review')).toHaveLength(1);
    await page.close();
  });

  it('paints what changed within its budget when the tray shows it', async () => {
    const page = await openPanel({ recent_activity: { ok: fx.busyLists(40, 0).activity } });
    await statusLine(page).getByText(it_('panel.up_to_date')).waitFor();
    await page.answer('status', { ok: fx.running({ state: { state: 'paused', reason: 'user' }, paused: true }) });
    const wanted = it_('panel.paused_reason', { reason: it_('state.paused.user') });
    const elapsed = await page.page.evaluate(
      (text) =>
        new Promise<number>((resolve) => {
          const start = performance.now();
          const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
          const observer = new MutationObserver(() => {
            if (document.querySelector('.panel-status')?.textContent?.includes(text)) {
              observer.disconnect();
              painted();
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          window.dispatchEvent(new Event('focus'));
        }),
      wanted,
    );
    console.log(`panel shown and painted in ${elapsed.toFixed(1)} ms`);
    expect(elapsed).toBeLessThanOrEqual(kOpenBudgetMs);
    await page.close();
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`looks right in the ${theme} theme`, async () => {
      const capabilities = { ...fx.statusView().capabilities, old_links: 2, web_links: [...fx.statusView().capabilities!.web_links!, { kind: 'shared_by_me', url: 'https://archivio.example.it/c' }] };
      const page = await openPanel(
        {
          app_info: { ok: fx.appInfo({ theme }) },
          status: { ok: fx.running({ state: { state: 'syncing' }, capabilities }) },
          recent_activity: { ok: fx.busyLists(8, 0).activity },
        },
        theme,
      );
      await page.page.setViewportSize({ width: 360, height: 520 });
      await statusLine(page).getByText(it_('state.syncing')).waitFor();
      await page.page.evaluate(() => document.fonts.ready);
      await page.page.screenshot({ path: join(kShots, `panel-${theme}.png`) });
      expect(await page.accessibilityFindings()).toEqual([]);
      await page.close();
    });
  }
});
