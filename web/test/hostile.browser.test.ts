import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Logged } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { en, it_ } from './keys';
import type { Answer } from './transport';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots');

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

// Names as users and servers may give them; `marker` is a part that shows.
type Payload = { id: string; name: string; marker: string };
const kPayloads: Payload[] = [
  { id: 'override', name: 'fattura\u202Efdp.exe', marker: 'fattura' },
  { id: 'isolates', name: '\u2066nota\u2069\u200F\u2067 bozza.odt', marker: 'bozza' },
  { id: 'long', name: 'Relazione '.repeat(1_000), marker: 'Relazione' },
  { id: 'unbroken', name: `Preventivo${'a'.repeat(245)}`, marker: 'Preventivo' },
];
const names = kPayloads.map((p) => p.name);

type Lang = 'it' | 'en';
type Screen = {
  label?: string;
  size?: { width: number; height: number };
  answers: () => Record<string, Answer>;
  // Brings the page to the screen and waits for it.
  open: (page: TestPage, t: (key: string) => string) => Promise<void>;
};

const synced = (name: string, i: number): Logged => fx.synced(`/Documenti/${name}`, Date.UTC(2026, 0, 5, 9, i));
const activity: Logged[] = [
  ...names.map(synced),
  ...names.map((name) => ({ at: 0, count: 1, event: { type: 'shares_added', count: 1, name, owner: name } })),
  ...names.map((name) => ({ at: 0, count: 1, event: { type: 'conflict', path: `/${name}`, conflict_copy: `/${name} (1)` } })),
];
const attention: Logged[] = names.map((name) => ({ at: 0, count: 1, event: { type: 'locked', path: `/Progetti/${name}/${name}` } }));
const perimeters = names.map((name, i) => ({ perimeter: `ws:${i}`, workspace_id: `${i}`, name, folder: `/home/anna/Corvessa/${name}`, role: 'editor', state: { state: 'idle' as const } }));
const account = {
  email: `${names[0]}@example.it`,
  display_name: names[0],
  organization: names[1],
  groups: names.map((name) => ({ name, role: 'admin', role_label: null })),
  quota: { used: fx.GiB, total: 10 * fx.GiB, configured: true, unlimited: false, scope: null },
};
const spaces = fx.spaces(...names.map((name) => ({ name, folder: `/home/anna/Corvessa/Spazi/${name}` })));
const shares = { available: true, folder_name: names[2], shares: names.map((name, i) => ({ id: `s${i}`, name, owner: name, shared_at: '2026-01-05T09:30:00Z', edit: true, selected: true, folder: `/home/anna/Corvessa/${name}`, size: 2048, files: 3 })) };
const running = (fields = {}) => ({ ok: fx.running({ perimeters, account, workspaces: spaces, shares, ...fields }) });
const tab = (page: TestPage, t: (key: string) => string, id: string) => page.page.getByRole('tab', { name: t(`settings.tab_${id}`) }).click();
const settings = async (page: TestPage, t: (key: string) => string, id: string) => {
  await page.page.getByRole('button', { name: t('nav.settings') }).click();
  await tab(page, t, id);
};

const kScreens: Record<string, Screen> = {
  status: {
    answers: () => signedIn({ status: running(), recent_activity: { ok: activity }, attention: { ok: attention }, app_info: { ok: fx.appInfo({ local_root: `/home/anna/${names[0]}` }) } }),
    open: (page, t) => page.page.getByRole('heading', { name: t('status.attention_title') }).waitFor(),
  },
  blocked: {
    answers: () =>
      signedIn({ status: { ok: fx.running({ state: { state: 'stopped', reason: { server_error: { code: 'unknown', raw_code: 'E17', http_status: 500, message: [names[0], names[1], names[3], names[2]].join(' ') } } } }) } }),
    open: (page, t) => page.page.getByRole('heading', { name: t('blocked.server_error') }).waitFor(),
  },
  panel: {
    label: 'pannello',
    size: { width: 340, height: 440 },
    answers: () => signedIn({ status: running(), recent_activity: { ok: activity } }),
    open: (page, t) => page.page.getByRole('button', { name: t('tray.settings') }).waitFor(),
  },
  trash: {
    answers: () =>
      signedIn({
        status: running(),
        trash_available: { ok: true },
        trash_list: { ok: { items: names.map((name, i) => fx.trashItem(`${i}`, name, { original_path: `/${name}/${name}` })), next_cursor: null, has_more: false } },
      }),
    open: async (page, t) => {
      await page.page.getByRole('button', { name: t('nav.trash') }).click();
      await page.page.getByRole('button', { name: t('trash.refresh') }).waitFor();
      await page.page.locator('.trash-row, li').filter({ hasText: 'Preventivo' }).first().waitFor();
    },
  },
  mass_change: {
    answers: () =>
      signedIn({
        status: running({ pending_mass_changes: 1, pending_deletes: 1, account_kind: 'personal' }),
        pending_mass_changes: { ok: [{ id: 'd1', kind: 'delete', direction: 'upload', paths: names.map((name) => `/Fatture/${name}`), perimeter: 'ws:1', space: names[0], shared_folders: names.map((name) => `/${name}/`), whole_folder: false }] },
      }),
    open: (page, t) => page.page.getByRole('heading', { name: t('mass_delete.title') }).waitFor(),
  },
  upload_guard: {
    answers: () => signedIn({ status: running({ upload_guard: fx.uploadGuard({ paths: names.map((name) => `/Documenti/${name}`) }) }) }),
    open: async (page, t) => {
      await page.page.getByRole('heading', { name: t('nav.status') }).first().waitFor();
      await page.emit('navigate', 'upload_guard');
      await page.page.getByRole('heading', { name: t('upload_guard.title') }).waitFor();
    },
  },
  account: {
    answers: () => signedIn({ status: running() }),
    open: (page, t) => settings(page, t, 'account'),
  },
  sync: {
    answers: () => signedIn({ status: running(), get_protection: { err: { kind: 'internal' } }, app_info: { ok: fx.appInfo({ local_root: `/home/anna/${names[3]}` }) } }),
    open: async (page, t) => {
      await settings(page, t, 'sync');
      await page.page.getByRole('heading', { name: t('settings.shares_section') }).waitFor();
    },
  },
  selection: {
    answers: () =>
      signedIn({
        status: running(),
        get_protection: { err: { kind: 'internal' } },
        selection_view: {
          ok: {
            first_choice: false,
            ready: true,
            folders: names.map((name, i) => ({ id: `f${i}`, parent: null, name, size: fx.GiB, files: 3, local_size: 0, online_only: false })),
            root_files_size: 0,
            root_files: 0,
            total_size: 4 * fx.GiB,
            total_files: 12,
            total_local: 0,
            workspaces_available: true,
            spaces: names.map((name, i) => ({ id: `w${i}`, name, selected: true, size: null, files: null, freeing: false })),
            free_disk: null,
          },
        },
      }),
    open: async (page, t) => {
      await settings(page, t, 'sync');
      await page.page.getByRole('button', { name: t('settings.selective_button') }).click();
      await page.page.getByRole('dialog', { name: t('selection.title') }).getByText(t('selection.my_files')).waitFor();
    },
  },
};

type Finding = { controls: string[]; notIsolated: string[]; shown: Record<string, number>; outOfReach: string[] };

// Inside the page: bidi controls left on screen, markers shown outside an
// isolate, and controls that a long name pushed out of the window.
function inspect(markers: string[]): Finding {
  const FSI = '\u2068';
  const PDI = '\u2069';
  const raw = /[\u061C\u200E\u200F\u202A-\u202E\u2066\u2067]/;
  const unbalanced = (text: string) => {
    let depth = 0;
    for (const c of text) {
      if (c === FSI) depth++;
      else if (c === PDI && --depth < 0) return true;
    }
    return depth !== 0;
  };
  const insideIsolate = (text: string, at: number) => {
    let depth = 0;
    for (const c of text.slice(0, at)) {
      if (c === FSI) depth++;
      else if (c === PDI) depth--;
    }
    return depth > 0;
  };
  const found: Finding = { controls: [], notIsolated: [], shown: Object.fromEntries(markers.map((m) => [m, 0])), outOfReach: [] };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? '';
    const where = node.parentElement?.tagName.toLowerCase() ?? '';
    if (raw.test(text) || unbalanced(text)) found.controls.push(`${where}: ${text.slice(0, 40)}`);
    for (const marker of markers) {
      const at = text.indexOf(marker);
      if (at < 0) continue;
      found.shown[marker]!++;
      // An option holds its text alone: nothing around it to reorder.
      const alone = where === 'option' || node.parentElement?.closest('bdi');
      if (!alone && !insideIsolate(text, at)) found.notIsolated.push(`${where}: ${text.slice(0, 60)}`);
    }
  }
  for (const element of document.querySelectorAll('*')) {
    for (const attribute of ['title', 'aria-label', 'alt', 'placeholder']) {
      const value = element.getAttribute(attribute);
      if (value && (raw.test(value) || unbalanced(value))) found.controls.push(`${attribute}: ${value.slice(0, 40)}`);
    }
  }
  const width = document.documentElement.clientWidth;
  for (const element of document.querySelectorAll<HTMLElement>('button, input, select, a, [tabindex]')) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    if (box.left < -1 || box.right > width + 1) found.outOfReach.push(`${element.tagName} ${element.textContent?.slice(0, 30)} at ${Math.round(box.left)}..${Math.round(box.right)}`);
  }
  return found;
}

describe('hostile and long names', () => {
  for (const [screenName, screen] of Object.entries(kScreens)) {
    for (const theme of ['light', 'dark'] as const) {
      for (const language of ['it', 'en'] as Lang[]) {
        it(`${screenName} ${theme} ${language}`, async () => {
          const t = language === 'it' ? it_ : en;
          const answers = screen.answers();
          answers.app_info = { ok: { ...(answers.app_info as { ok: object }).ok, theme, language } };
          const page = await browser.open({ label: screen.label ?? 'main', answers }, { colorScheme: theme, size: screen.size });
          await screen.open(page, t);
          await page.page.evaluate(() => document.fonts.ready);
          const found = await page.page.evaluate(inspect, kPayloads.map((p) => p.marker));
          await page.page.screenshot({ path: join(kShots, `names-${screenName}-${theme}-${language}.png`) });
          expect(found.controls).toEqual([]);
          expect(found.notIsolated).toEqual([]);
          for (const payload of kPayloads) expect(found.shown[payload.marker], payload.id).toBeGreaterThan(0);
          expect(found.outOfReach).toEqual([]);
          if (language === 'it') expect(await page.accessibilityFindings()).toEqual([]);
          await page.close();
        });
      }
    }
  }
});
