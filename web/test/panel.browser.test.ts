import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_, pressButton } from './keys';
import { expectWithinBudget } from './budget';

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

describe('tray panel layout', () => {
  const crowded = () =>
    openPanel({
      status: {
        ok: fx.running({
          capabilities: { ...fx.statusView().capabilities, old_links: 4, web_links: [{ kind: 'shared_by_me', url: 'https://a.example/s' }, { kind: 'activity', url: 'https://a.example/a' }] },
          plesk_backup: { available: true, selected: true, ask_continue: true, no_space: null },
        }),
      },
      recent_activity: { ok: fx.busyLists(30, 0).activity },
    });

  it('gives the activity the room the notices leave, at the panel size', async () => {
    const page = await crowded();
    await page.page.setViewportSize({ width: 340, height: 440 });
    await page.page.getByText(it_('share_review.notice', { count: 4 })).waitFor();
    const list = page.page.locator('.panel-activity');
    const rowHeight = await list.locator('li').first().evaluate((row) => row.getBoundingClientRect().height);
    expect(await list.evaluate((element) => element.clientHeight)).toBeGreaterThanOrEqual(2 * rowHeight);
    await page.close();
  });

  it('keeps every control and the status line within reach at 200 % zoom', async () => {
    const page = await crowded();
    // 340 × 440 device pixels at twice the size.
    await page.page.setViewportSize({ width: 170, height: 220 });
    await page.page.getByText(it_('share_review.notice', { count: 4 })).waitFor();
    const unreachable = await page.page.evaluate(() => {
      const out: string[] = [];
      const fits = (element: Element) => {
        element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const box = element.getBoundingClientRect();
        return box.top >= -1 && box.left >= -1 && box.bottom <= innerHeight + 1 && box.right <= innerWidth + 1;
      };
      for (const element of document.querySelectorAll('button, a, .panel-status')) {
        if (!fits(element)) out.push(element.getAttribute('aria-label') || element.textContent || element.className);
      }
      return out;
    });
    expect(unreachable).toEqual([]);
    await page.close();
  });
});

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

  it('while hidden reloads nothing per event, and once when shown', async () => {
    const page = await openPanel();
    await statusLine(page).getByText(it_('panel.up_to_date')).waitFor();
    await page.setHidden(true);
    const before = await page.calls();
    for (let i = 0; i < 50; i++) {
      await page.emit('engine-event', { type: 'item_synced', path: `/f${i}.txt`, direction: 'upload', action: 'created' });
      await page.emit('service-changed');
    }
    expect(await page.calls()).toEqual(before);

    await page.answer('status', { ok: fx.running({ state: { state: 'paused', reason: 'user' }, paused: true }) });
    await page.setHidden(false);
    // Shown by the tray, the window takes the focus too: still one reload.
    await page.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await statusLine(page).getByText(it_('panel.paused_reason', { reason: it_('state.paused.user') })).waitFor();
    const since = async () => (await page.calls()).slice(before.length).map((call) => call.cmd).sort();
    await expect.poll(since).toEqual(['app_info', 'recent_activity', 'status']);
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

  it('shows uploads stopped by the guard with a warning, not a check', async () => {
    const page = await openPanel({ status: { ok: fx.running({ state: { state: 'idle' }, upload_guard: fx.uploadGuard() }) } });
    await statusLine(page).getByText(it_('status.upload_guard')).waitFor();
    expect(await statusLine(page).locator('.status-icon').getAttribute('class')).toContain('look-error');
    await page.close();
  });

  it('reads not running without a status, with pause disabled', async () => {
    const page = await openPanel({ status: { ok: { configured: true, starting: false, status: null, error: { kind: 'network' } } } });
    await statusLine(page).getByText(it_('main.not_running')).waitFor();
    expect(await page.page.getByRole('button', { name: it_('panel.pause') }).isDisabled()).toBe(true);
    await page.close();
  });

  it('signed out, says so and offers only the sign-in', async () => {
    const page = await openPanel({
      status: { ok: { configured: false, starting: false, status: null, error: null } },
      open_settings: { ok: null },
    });
    await statusLine(page).getByText(it_('tray.not_configured')).waitFor();
    expect(await page.page.getByRole('button', { name: it_('panel.open_folder') }).count()).toBe(0);
    expect(await page.page.getByRole('button', { name: it_('panel.open_site') }).count()).toBe(0);
    await pressButton(page.page, it_('setup.credentials_title'));
    expect(await page.calls('open_settings')).toHaveLength(1);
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
    expectWithinBudget('panel shown and painted', elapsed, kOpenBudgetMs);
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
