import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_ } from './keys';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const selection = {
  first_choice: false,
  ready: true,
  folders: [{ id: 'Foto', parent: null, name: 'Foto', size: fx.GiB, files: 3, local_size: 0, online_only: false }],
  root_files_size: 0,
  root_files: 0,
  total_size: fx.GiB,
  total_files: 3,
  total_local: 0,
  workspaces_available: false,
  spaces: [],
  free_disk: null,
};

type Case = {
  dialog: string;
  // The control that opens the dialog, reached from the page as it loads.
  opener: (page: TestPage) => Promise<ReturnType<TestPage['page']['getByRole']>>;
  escape: boolean;
};

const nav = (section: string) => async (page: TestPage) => page.page.getByRole('button', { name: it_(`nav.${section}`) });
const inSettings = (tabName: string, button: string) => async (page: TestPage) => {
  await page.page.getByRole('button', { name: it_('nav.settings') }).click();
  await page.page.getByRole('tab', { name: it_(`settings.tab_${tabName}`) }).click();
  return page.page.getByRole('button', { name: it_(button) });
};
const inAbout = (button: string) => async (page: TestPage) => {
  await page.page.getByRole('button', { name: it_('nav.about') }).click();
  return page.page.getByRole('button', { name: it_(button) });
};

const kCases: Case[] = [
  { dialog: 'settings.logout_title', opener: async (page) => page.page.getByRole('button', { name: it_('nav.logout') }), escape: true },
  { dialog: 'about.diagnostics_title', opener: inAbout('about.diagnostics'), escape: true },
  { dialog: 'settings.third_party_title', opener: inAbout('settings.third_party'), escape: true },
  { dialog: 'selection.title', opener: inSettings('sync', 'settings.selective_button'), escape: true },
  { dialog: 'welcome.folder_title', opener: inSettings('about', 'settings.show_welcome'), escape: false },
];

describe('every dialog', () => {
  for (const c of kCases) {
    it(`${c.dialog}: takes the focus, keeps it inside, and gives it back`, async () => {
      const page = await browser.open({
        label: 'main',
        answers: signedIn({ diagnostics: { ok: 'report' }, selection_view: { ok: selection }, get_protection: { err: { kind: 'internal' } }, logout: { ok: null } }),
      });
      await (await nav('status')(page)).waitFor();
      const opener = await c.opener(page);
      await opener.focus();
      await page.page.keyboard.press('Enter');
      const dialog = page.page.getByRole('dialog', { name: it_(c.dialog) });
      await dialog.waitFor();
      await page.page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]'));
      expect(await dialog.getAttribute('aria-modal')).toBe('true');

      const inside = () => page.page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')));
      for (let i = 0; i < 12; i++) {
        await page.page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
        expect(await inside(), `after ${i + 1} presses`).toBe(true);
      }

      if (c.escape) {
        await page.page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      } else {
        await page.page.keyboard.press('Escape');
        expect(await dialog.isVisible()).toBe(true);
        // Its title follows the step: walk to the end.
        const any = page.page.getByRole('dialog');
        while (await any.isVisible()) await any.getByRole('button').last().click();
      }
      expect(await opener.evaluate((element) => element === document.activeElement)).toBe(true);
      await page.close();
    });
  }
});
