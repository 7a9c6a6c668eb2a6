import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { translate } from '../src/text/translate';
import { signedIn, signedOut } from './answers';
import { TestBrowser } from './browser';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots');

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const busy = fx.busyLists(12, 7);
const screens = {
  signin: (info: Partial<fx.AppInfoFields>) => signedOut({ app_info: { ok: fx.signedOutInfo(info) } }),
  status: (info: Partial<fx.AppInfoFields>) =>
    signedIn({
      app_info: { ok: fx.appInfo(info) },
      status: { ok: fx.running({ state: { state: 'syncing' } }) },
      recent_activity: { ok: busy.activity },
      attention: { ok: busy.attention },
    }),
  blocked: (info: Partial<fx.AppInfoFields>) =>
    signedIn({
      app_info: { ok: fx.appInfo(info) },
      status: { ok: { configured: true, starting: false, status: null, error: { kind: 'server', code: 'legal_acceptance_required', url: null } } },
    }),
};
const headings = { signin: 'setup.login_title', status: 'status.attention_title', blocked: 'blocked.legal_acceptance_required' };

// Pictures for a person to look at; each also passes the accessibility check.
describe('screenshots', () => {
  for (const screen of ['signin', 'status', 'blocked'] as const) {
    for (const theme of ['light', 'dark'] as const) {
      for (const language of ['it', 'en'] as const) {
        it(`${screen} ${theme} ${language}`, async () => {
          const page = await browser.open(
            { label: 'main', answers: screens[screen]({ theme, language }) },
            { colorScheme: theme },
          );
          await page.page.getByRole('heading', { name: translate(language, headings[screen], {}, 'Linux') }).waitFor();
          if (screen === 'status') {
            await page.emit('engine-event', { type: 'progress', pending_uploads: 4, pending_downloads: 1, bytes_done: 3 << 20, bytes_total: 8 << 20 });
          }
          await page.page.evaluate(() => document.fonts.ready);
          await page.page.screenshot({ path: join(kShots, `${screen}-${theme}-${language}.png`) });
          expect(await page.accessibilityFindings()).toEqual([]);
          await page.close();
        });
      }
    }
  }
});
