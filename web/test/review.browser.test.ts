import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { MassChangeView } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser } from './browser';
import { it_, pressButton } from './keys';
import type { Answer } from './transport';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots2');

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const deletion = (id: string, files: number, fields: Partial<MassChangeView> = {}): MassChangeView => ({
  id,
  kind: 'delete',
  direction: 'upload',
  paths: ['/Fatture/', ...Array.from({ length: files }, (_, i) => `/Fatture/f${i + 1}.pdf`)],
  perimeter: 'personal',
  space: null,
  shared_folders: [],
  whole_folder: true,
  ...fields,
});
const modify: MassChangeView = { id: 'm1', kind: 'modify', direction: 'download', paths: ['/b.txt', '/a.txt'], perimeter: 'personal', space: 'Commerciale', shared_folders: [], whole_folder: false };

const openReview = (changes: MassChangeView[], answers: Record<string, Answer> = {}, colorScheme: 'light' | 'dark' = 'light') =>
  browser.open(
    {
      label: 'main',
      answers: signedIn({
        app_info: { ok: fx.appInfo({ theme: colorScheme }) },
        status: { ok: fx.running({ pending_mass_changes: changes.length, pending_deletes: 1, account_kind: 'personal' }) },
        pending_mass_changes: { ok: changes },
        get_protection: { ok: { delete_threshold: 20, confirm_deletes: true, exclusions: ['*.tmp'], default_exclusions: [], threshold_min: 5, threshold_max: 500 } },
        set_protection: { ok: null },
        ...answers,
      }),
    },
    { colorScheme },
  );

describe('held changes review', () => {
  it('walks through two changes and returns to the status page', async () => {
    const page = await openReview([deletion('d1', 15), modify]);
    await page.page.getByRole('heading', { name: new RegExp(it_('mass_change.position', { n: 1, total: 2 })) }).waitFor();
    await page.page.getByText(it_('mass_delete.and_others', { count: 5 })).waitFor();
    await page.page.getByText(it_('mass_delete.whole_folder', { count: 15 })).waitFor();
    expect(await page.page.locator('.paths li').count()).toBe(10);
    // The safe choice has the focus: Enter brings the files back.
    expect(await page.page.evaluate(() => document.activeElement?.textContent)).toBe(it_('mass_delete.restore'));
    await page.page.getByRole('checkbox', { name: it_('mass_delete.dont_ask') }).check();
    await page.page.getByRole('button', { name: it_('mass_delete.restore') }).focus();
    await page.page.keyboard.press('Enter');
    await page.page.getByRole('heading', { name: new RegExp(it_('mass_change.position', { n: 2, total: 2 })) }).waitFor();
    expect((await page.calls('set_protection')).map((c) => c.args)).toEqual([{ deleteThreshold: 20, confirmDeletes: false, exclusions: ['*.tmp'] }]);
    expect(await page.accessibilityFindings()).toEqual([]);
    await pressButton(page.page, it_('event.mass_change_pending.confirm'));
    await page.page.getByRole('heading', { level: 1, name: it_('nav.status') }).waitFor();
    expect((await page.calls('send_command')).map((c) => c.args.command)).toEqual([
      { command: 'resolve_mass_change', id: 'd1', accept: false },
      { command: 'resolve_mass_change', id: 'm1', accept: true },
    ]);
    await page.close();
  });

  it('stays on the change on screen when the list is reloaded under it', async () => {
    const page = await openReview([deletion('d1', 2), modify]);
    const position = (n: number, total: number) => page.page.getByRole('heading', { name: new RegExp(it_('mass_change.position', { n, total })) });
    await pressButton(page.page, it_('mass_delete.restore'));
    await position(2, 2).waitFor();
    // The reload leaves out the decided change, moves the shown one up and brings a new one.
    await page.answer('pending_mass_changes', { ok: [modify, deletion('d2', 3, { whole_folder: false })] });
    await page.emit('engine-event', { type: 'mass_change_pending' });
    await position(2, 3).waitFor();
    await page.page.getByRole('heading', { name: new RegExp(it_('mass_change.title.modify')) }).waitFor();
    await pressButton(page.page, it_('event.mass_change_pending.confirm'));
    await position(3, 3).waitFor();
    await page.page.getByText(it_('mass_delete.question', { count: 3 })).waitFor();
    expect((await page.calls('send_command')).map((c) => c.args.command)).toEqual([
      { command: 'resolve_mass_change', id: 'd1', accept: false },
      { command: 'resolve_mass_change', id: 'm1', accept: true },
    ]);
    await page.close();
  });

  it('does not offer to stop asking when shared folders would go', async () => {
    const page = await openReview([deletion('d1', 2, { shared_folders: ['/Condivisi/Clienti/'] })]);
    await page.page.getByText(it_('mass_delete.shared_one', { name: 'Clienti' })).waitFor();
    expect(await page.page.getByRole('checkbox', { name: it_('mass_delete.dont_ask') }).count()).toBe(0);
    await page.close();
  });

  it('opens the screen the shell asked for while the page was still starting', async () => {
    const guarded = { ok: fx.running({ upload_guard: fx.uploadGuard({ ransomware: 2, paths: ['/a.xlsx.locked', '/z.docx.locked'] }) }) };
    const page = await browser.open({ label: 'main', answers: signedIn({ status: { pending: true } }) });
    await page.page.waitForFunction(() => window.__test.calls.some((call) => call.cmd === 'status'));
    await page.emit('navigate', 'upload_guard');
    await page.answer('status', guarded);
    await page.settle('status', guarded);
    await page.page.getByRole('heading', { name: it_('upload_guard.title') }).waitFor();
    expect(await page.page.locator('.paths li').count()).toBe(2);
    await page.close();
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`looks right in the ${theme} theme`, async () => {
      const page = await openReview([deletion('d1', 15), modify], {}, theme);
      await page.page.getByText(it_('mass_delete.and_others', { count: 5 })).waitFor();
      await page.page.evaluate(() => document.fonts.ready);
      await page.page.screenshot({ path: join(kShots, `review-mass-delete-${theme}.png`) });
      expect(await page.accessibilityFindings()).toEqual([]);
      await page.close();

      const guard = await browser.open(
        {
          label: 'main',
          answers: signedIn({
            app_info: { ok: fx.appInfo({ theme }) },
            status: { ok: fx.running({ upload_guard: fx.uploadGuard({ ransomware: 2, modified: 3, reported: true, restore_point_known: true, restore_point_url: 'https://archivio.example.it/r', paths: ['/z.docx.locked', '/a.xlsx.locked', '/m.pdf', '/b.txt'] }) }) },
          }),
        },
        { colorScheme: theme },
      );
      // The screen is the subject here, not the start-up: ask once the page is up.
      await guard.page.getByRole('heading', { level: 1, name: it_('nav.status') }).waitFor();
      await guard.emit('navigate', 'upload_guard');
      await guard.page.getByRole('heading', { name: it_('upload_guard.title') }).waitFor();
      await guard.page.getByText(it_('mass_delete.and_others', { count: 1 })).waitFor();
      expect(await guard.page.locator('.paths li').allInnerTexts()).toEqual(['/z.docx.locked', '/a.xlsx.locked', '/m.pdf', '/b.txt']);
      await guard.page.evaluate(() => document.fonts.ready);
      await guard.page.screenshot({ path: join(kShots, `review-upload-guard-${theme}.png`) });
      expect(await guard.accessibilityFindings()).toEqual([]);
      await pressButton(guard.page, it_('upload_guard.resume'));
      await guard.page.getByRole('heading', { level: 1, name: it_('nav.status') }).waitFor();
      expect((await guard.calls('send_command')).map((c) => c.args.command)).toEqual([{ command: 'resolve_upload_guard', resume: true }]);
      await guard.close();
    });
  }
});
