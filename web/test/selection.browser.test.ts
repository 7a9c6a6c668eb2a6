import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { SelectionView } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser } from './browser';
import { en, it_, pressButton, tabTo } from './keys';
import type { Answer } from './transport';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const folder = (id: string, parent: string | null, size: number, local: number, online_only = false) => ({ id, parent, name: id, size, files: 10, local_size: local, online_only });
const selection = (fields: Partial<SelectionView> = {}): SelectionView => ({
  first_choice: false,
  ready: true,
  folders: [folder('Foto', null, 3 * fx.GiB, fx.GiB, true), folder('2025', 'Foto', fx.GiB, 0), folder('Documenti', null, fx.GiB, fx.GiB)],
  root_files_size: 0,
  root_files: 0,
  total_size: 4 * fx.GiB,
  total_files: 30,
  total_local: fx.GiB,
  workspaces_available: true,
  spaces: [{ id: 'w1', name: 'Commerciale', selected: true, size: null, files: null, freeing: false }],
  free_disk: 100 * fx.GiB,
  ...fields,
});

async function openFromSettings(answers: Record<string, Answer> = {}) {
  const page = await browser.open({ label: 'main', answers: signedIn({ selection_view: { ok: selection() }, set_selection: { ok: null }, get_protection: { err: { kind: 'internal' } }, ...answers }) });
  await pressButton(page.page, it_('nav.settings'));
  await page.page.getByRole('tab', { name: it_('settings.tab_sync') }).click();
  await page.page.getByRole('button', { name: it_('settings.selective_button') }).click();
  await page.page.getByRole('dialog', { name: it_('selection.title') }).getByText(it_('selection.my_files')).waitFor();
  return page;
}

describe('folder selection', () => {
  it('asks before downloading and freeing, then applies with the keyboard', async () => {
    const page = await openFromSettings();
    const dialog = page.page.getByRole('dialog', { name: it_('selection.title') });
    expect(await page.accessibilityFindings()).toEqual([]);
    // A subfolder of an online-only folder waits for its parent.
    await dialog.getByRole('button', { name: it_('selection.expand', { name: 'Foto' }) }).click();
    expect(await dialog.getByRole('checkbox', { name: '2025' }).isDisabled()).toBe(true);
    await tabTo(page.page, 'Foto');
    await page.page.keyboard.press('Space');
    await tabTo(page.page, 'Documenti');
    await page.page.keyboard.press('Space');
    await pressButton(page.page, it_('selection.ok'));
    const confirm = page.page.getByRole('dialog', { name: it_('selection.confirm_title') });
    await confirm.getByText(it_('selection.confirm_download', { size: '2 GB' })).waitFor();
    await confirm.getByText(it_('selection.confirm_free', { size: '1 GB' })).waitFor();
    await confirm.getByText(it_('selection.confirm_kept')).waitFor();
    expect(await page.page.evaluate(() => document.activeElement?.textContent)).toBe(it_('common.cancel'));
    await page.page.keyboard.press('Tab');
    await page.page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    expect((await page.calls('set_selection')).map((c) => c.args)).toEqual([{ onlineOnly: ['Documenti'], workspaces: { w1: true } }]);
    await page.close();
  });

  it('reads the space without size as unknown, and closes without change or call', async () => {
    const page = await openFromSettings();
    await page.page.getByText(new RegExp(it_('selection.needed_unknown').replace(/[()]/g, '.'))).waitFor();
    await page.page.getByRole('button', { name: it_('selection.ok') }).click();
    await page.page.getByRole('dialog', { name: it_('selection.title') }).waitFor({ state: 'detached' });
    expect(await page.calls('set_selection')).toEqual([]);
    await page.close();
  });

  it('walks with the arrows to rows not made yet: children under their parent, a folder of an unlisted parent last', async () => {
    const roots = Array.from({ length: 40 }, (_, i) => folder(`r${i}`, null, fx.GiB, 0));
    const folders = [...roots, folder('c0', 'r1', fx.GiB, 0), folder('orphan', 'gone', fx.GiB, 0), folder('c1', 'r1', fx.GiB, 0)];
    const page = await openFromSettings({ selection_view: { ok: selection({ folders }) } });
    const dialog = page.page.getByRole('dialog', { name: it_('selection.title') });
    await dialog.getByRole('button', { name: it_('selection.expand', { name: 'r1' }) }).click();
    const names = ['r0', 'r1', 'c0', 'c1', ...roots.slice(2).map((f) => f.name), 'orphan'];
    const focused = () =>
      page.page.evaluate(() => {
        const row = document.activeElement?.closest('li');
        return `${row?.getAttribute('data-row')} ${row?.querySelector('[title]')?.getAttribute('title')} ${row?.style.paddingLeft}`;
      });
    await dialog.getByRole('checkbox', { name: 'r0', exact: true }).focus();
    for (let row = 1; row < names.length; row++) {
      await page.page.keyboard.press('ArrowDown');
      const depth = row === 2 || row === 3 ? 2 : 1;
      await expect.poll(focused).toBe(`${row} ${names[row]} ${depth * 22}px`);
    }
    await page.close();
  });

  it('switching a space off asks even without sizes', async () => {
    const page = await openFromSettings();
    await page.page.getByRole('checkbox', { name: 'Commerciale' }).uncheck();
    await page.page.getByRole('button', { name: it_('selection.ok') }).click();
    await page.page.getByText(it_('selection.confirm_spaces')).waitFor();
    await page.page.keyboard.press('Escape');
    await page.page.getByRole('dialog', { name: it_('selection.confirm_title') }).waitFor({ state: 'detached' });
    expect(await page.page.getByRole('dialog', { name: it_('selection.title') }).isVisible()).toBe(true);
    await page.close();
  });

  it('says so when the choice is not taken, and keeps the dialog with it', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'en' }) }, status: { ok: fx.running({ first_choice: true }) }, selection_view: { ok: selection({ first_choice: true }) }, set_selection: { err: { kind: 'internal' } } }),
    });
    const dialog = page.page.getByRole('dialog', { name: en('selection.title') });
    await dialog.getByRole('button', { name: en('selection.download_all') }).click();
    await dialog.getByText(en('service_error.internal')).waitFor();
    expect(await dialog.getByRole('button', { name: en('selection.download_all') }).isEnabled()).toBe(true);
    await page.close();
  });

  it('stays over the window for the first choice until one is made', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'en' }) }, status: { ok: fx.running({ first_choice: true }) }, selection_view: { ok: selection({ first_choice: true }) }, set_selection: { ok: null } }),
    });
    const dialog = page.page.getByRole('dialog', { name: en('selection.title') });
    await dialog.getByText(en('selection.first_intro')).waitFor();
    await page.page.keyboard.press('Escape');
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByRole('button', { name: en('selection.download_all') }).click();
    expect((await page.calls('set_selection')).map((c) => c.args)).toEqual([{ onlineOnly: [], workspaces: { w1: true } }]);
    await page.close();
  });
});
