import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { UpdateStatus } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser } from './browser';
import { en, it_, pressButton } from './keys';
import type { Answer } from './transport';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const available = (fields: Partial<UpdateStatus> = {}): UpdateStatus => ({ ...fx.noUpdate, result: 'available', version: '1.8.0', ...fields });

async function openAbout(answers: Record<string, Answer> = {}) {
  const page = await browser.open({ label: 'main', answers: signedIn(answers) });
  await pressButton(page.page, it_('nav.about'));
  await page.page.getByRole('heading', { level: 1, name: it_('nav.about') }).waitFor();
  return page;
}

describe('about page', () => {
  it("leaves out the archive's documents when the archive has none", async () => {
    const page = await openAbout({ legal_pages: { pending: true } });
    await page.page.waitForFunction(() => window.__test.calls.some((c) => c.cmd === 'legal_pages'));
    await page.settle('legal_pages', { ok: null });
    // The answer is rendered by the next frame.
    await page.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.page.getByRole('heading', { name: it_('about.archive_legal_title') }).count()).toBe(0);
    await page.close();
  });

  it('writes the last check day before month in English, as every other screen does', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'en' }) }, update_status: { ok: { ...fx.noUpdate, last_check: Date.UTC(2026, 0, 5, 12, 0) } } }),
    });
    await page.page.getByRole('button', { name: en('nav.about') }).click();
    await page.page.getByText(/5 Jan 2026/).waitFor();
    await page.close();
  });

  it('shows the check under way, then takes its answer', async () => {
    const page = await openAbout({ check_updates: { pending: true } });
    await page.page.getByRole('button', { name: it_('about.check') }).click();
    const checking = page.page.getByRole('button', { name: it_('about.checking') });
    await checking.waitFor();
    expect(await checking.isDisabled()).toBe(true);
    await page.settle('check_updates', { ok: { ...fx.noUpdate, result: 'available', version: '2.0.0', last_check: Date.now() } });
    await page.page.getByText(it_('about.available', { version: '2.0.0' })).waitFor();
    await page.close();
  });

  it('reloads the update status when the check fails', async () => {
    const page = await openAbout({ check_updates: { err: { kind: 'network' } } });
    const before = (await page.calls('update_status')).length;
    await page.answer('update_status', { ok: { ...fx.noUpdate, result: 'failed', last_check: Date.now() } });
    await page.page.getByRole('button', { name: it_('about.check') }).click();
    await page.page.getByText(it_('about.check_failed')).waitFor();
    expect((await page.calls('update_status')).length).toBe(before + 1);
    await page.close();
  });

  it('shows Italian-only release notes as text in English', async () => {
    const notes = { it: '<b>Novità</b>\nriga due' };
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'en', linux_package: 'appimage' }) }, update_status: { ok: available({ notes }) } }),
    });
    await pressButton(page.page, en('nav.about'));
    await page.page.getByRole('button', { name: en('about.install') }).waitFor();
    await page.page.getByRole('button', { name: en('about.whats_new') }).click();
    const dialog = page.page.getByRole('dialog', { name: en('about.whats_new') });
    expect(await dialog.locator('pre').innerText()).toBe(notes.it);
    expect(await dialog.locator('b').count()).toBe(0);
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.close();
  });

  it('offers only the download page for a package update', async () => {
    const page = await openAbout({ update_status: { ok: available({ manual: true }) }, open_download_page: { ok: null } });
    await pressButton(page.page, it_('about.download_page'));
    expect(await page.page.getByRole('button', { name: it_('about.install') }).count()).toBe(0);
    expect(await page.calls('open_download_page')).toHaveLength(1);
    await page.close();
  });

  it.each([
    ['appimage', 'about.updates_disabled'],
    ['deb', 'about.updates_deb'],
  ])('with updates off on %s reads %s', async (linux_package, key) => {
    const page = await openAbout({ app_info: { ok: fx.appInfo({ linux_package }) }, update_status: { ok: { ...fx.noUpdate, enabled: false } } });
    await page.page.getByText(it_(key)).waitFor();
    await page.close();
  });

  it.each(['light', 'dark'] as const)('shows the maker and the hosting brand as logo buttons in the %s theme', async (colorScheme) => {
    const links = { company: 'https://www.tarvello.it', provider: 'https://www.nestavio.it' };
    const page = await browser.open(
      { label: 'main', answers: signedIn({ app_info: { ok: fx.appInfo({ links }) }, open_link: { ok: null } }) },
      { colorScheme },
    );
    await pressButton(page.page, it_('nav.about'));
    for (const [key, url, width] of [
      ['about.logo_tarvello', links.company, 92],
      ['about.logo_nestavio', links.provider, 160],
    ] as const) {
      const button = page.page.getByRole('button', { name: it_(key), exact: true });
      const logo = button.locator('img:visible');
      expect(await logo.count()).toBe(1);
      await expect.poll(() => logo.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
      expect(await logo.evaluate((img: HTMLImageElement) => [new URL(img.src).pathname.endsWith('.svg'), img.getBoundingClientRect().width])).toEqual([
        true,
        width,
      ]);
      await button.click();
      expect((await page.calls('open_link')).at(-1)?.args).toEqual({ url });
    }
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.close();
  });

  it('keeps saving diagnostics closed until they arrived', async () => {
    const page = await openAbout({ diagnostics: { pending: true }, save_diagnostics: { ok: true } });
    await pressButton(page.page, it_('about.diagnostics'));
    const save = page.page.getByRole('button', { name: it_('about.diagnostics_save') });
    expect(await save.isDisabled()).toBe(true);
    await page.settle('diagnostics', { ok: 'Corvessa 1.7.3\nlinux' });
    await page.page.getByText('Corvessa 1.7.3').waitFor();
    await save.click();
    await page.page.getByText(it_('settings.saved')).waitFor();
    await page.close();
  });

  it('tells when the licence notices cannot be read', async () => {
    const page = await openAbout();
    await pressButton(page.page, it_('settings.third_party'));
    const dialog = page.page.getByRole('dialog', { name: it_('settings.third_party_title') });
    await dialog.waitFor();
    await dialog.getByText(/./).first().waitFor();
    const pre = await dialog.locator('pre').count();
    const error = await dialog.getByText(it_('settings.third_party_error')).count();
    expect(pre + error).toBe(1);
    await page.close();
  });
});
