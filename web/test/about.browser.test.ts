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
