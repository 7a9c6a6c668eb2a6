import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { gzippedCodeBytes } from '../tools/bundle_size';
import * as fx from '../src/testing/fixtures';
import { signedIn, signedOut } from './answers';
import { TestBrowser } from './browser';
import { it_ } from './keys';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

describe('the production bundle', () => {
  it('keeps its scripts and styles within 200 KiB gzipped', () => {
    const kib = gzippedCodeBytes(inject('dist')) / 1024;
    console.log(`scripts and styles: ${kib.toFixed(1)} KiB gzipped`);
    expect(kib).toBeLessThanOrEqual(200);
  });

  it('ships the licences of what it bundles', () => {
    const notices = readFileSync(join(inject('dist'), 'avvisi-terze-parti.txt'), 'utf8');
    for (const name of ['react 19.3.1 (MIT)', 'react-dom 19.3.1 (MIT)', '@fontsource/nunito 5.3.0 (OFL-1.1)']) {
      expect(notices).toContain(name);
    }
    expect(notices).toContain('SIL OPEN FONT LICENSE');
  });

  it('runs under the application policy without a violation', async () => {
    const messages: string[] = [];
    const signIn = await browser.open({ label: 'main', answers: signedOut() });
    signIn.page.on('console', (message) => message.type() === 'error' && messages.push(message.text()));
    await signIn.page.getByRole('heading', { name: it_('setup.login_title') }).waitFor();
    // Every font face in use has loaded from the page's own origin.
    await signIn.page.evaluate(() => document.fonts.ready);
    expect(await signIn.page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').length)).toBeGreaterThan(0);
    expect(await signIn.violations()).toEqual([]);
    await signIn.close();

    const logo = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>parent.hacked=1</script><rect width="10" height="10"/></svg>').toString('base64')}`;
    const status = await browser.open({ label: 'main', answers: signedIn({ account_logo: { ok: logo } }) });
    status.page.on('console', (message) => message.type() === 'error' && messages.push(message.text()));
    await status.page.getByRole('heading', { name: it_('status.activity_title') }).waitFor();
    const image = status.page.locator(`img[src="${logo}"]`).first();
    await image.waitFor({ state: 'attached' });
    expect(await status.page.locator('object, iframe, embed, svg script').count()).toBe(0);
    expect(await status.page.evaluate(() => 'hacked' in window)).toBe(false);
    expect(await status.violations()).toEqual([]);
    await status.close();
    expect(messages.filter((text) => /Content Security Policy|Refused to/.test(text))).toEqual([]);
  });

  it('shows the panel view in the window "pannello"', async () => {
    const page = await browser.open({ label: 'pannello', answers: signedIn({ status: { ok: fx.running() } }) });
    await page.page.locator('.panel-status').getByText(it_('panel.up_to_date')).waitFor();
    expect(await page.page.getByRole('heading', { name: it_('nav.status') }).count()).toBe(0);
    expect(await page.calls('status')).toHaveLength(1);
    await page.emit('service-changed');
    await page.page.waitForTimeout(50);
    expect(await page.calls('status')).toHaveLength(2);
    await page.close();
  });
});
