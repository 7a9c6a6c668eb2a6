import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn, signedOut } from './answers';
import { TestBrowser } from './browser';
import { it_, pressButton } from './keys';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots-contrast');

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

// Field borders and the focus ring against what they stand on, as the page
// paints them (WCAG 2.2: 1.4.11 and 2.4.13 ask 3:1).
function contrasts(): { border: number; ring: number } {
  const channels = (colour: string) => {
    const probe = document.createElement('canvas').getContext('2d')!;
    probe.fillStyle = colour;
    probe.fillRect(0, 0, 1, 1);
    return [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  };
  const luminance = (colour: string) => {
    const [r, g, b] = channels(colour).map((c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  };
  const ratio = (a: string, b: string) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x! + 0.05) / (y! + 0.05);
  };
  const backdrop = (element: Element | null): string => {
    for (let at = element; at; at = at.parentElement) {
      const colour = getComputedStyle(at).backgroundColor;
      if (channels(colour).length && !/rgba\(.*, 0\)$/.test(colour) && colour !== 'transparent') return colour;
    }
    return 'white';
  };
  const field = document.activeElement as HTMLInputElement;
  const style = getComputedStyle(field);
  return { border: ratio(style.borderTopColor, backdrop(field.parentElement)), ring: ratio(style.outlineColor, backdrop(field.parentElement)) };
}

describe('non-text contrast', () => {
  for (const theme of ['light', 'dark'] as const) {
    it(`fields and the focus ring stand out in the ${theme} theme`, async () => {
      const page = await browser.open({ label: 'main', answers: signedOut({ app_info: { ok: fx.signedOutInfo({ theme }) } }) }, { colorScheme: theme });
      const address = page.page.getByRole('textbox', { name: it_('login.server_url') });
      await address.waitFor();
      await page.page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
      // The ring shows for keyboard focus: come back to the field with the keys.
      await page.page.keyboard.press('Tab');
      await page.page.keyboard.press('Shift+Tab');
      const found = await page.page.evaluate(contrasts);
      expect(found.border).toBeGreaterThanOrEqual(3);
      expect(found.ring).toBeGreaterThanOrEqual(3);
      await page.close();
    });
  }
});

// The text of a button against its own face, as the screen shows them: a
// faded (translucent) button mixes both with what lies behind it.
function buttonTextContrast(button: Element): number {
  const channels = (colour: string) => {
    const probe = document.createElement('canvas').getContext('2d')!;
    probe.fillStyle = colour;
    probe.fillRect(0, 0, 1, 1);
    return [...probe.getImageData(0, 0, 1, 1).data];
  };
  const over = (top: number[], bottom: number[], alpha: number) =>
    bottom.map((c, i) => (i < 3 ? top[i]! * alpha + c * (1 - alpha) : 255));
  const painted = (colour: string, behind: number[]) => {
    const [r, g, b, a] = channels(colour);
    return over([r!, g!, b!], behind, a! / 255);
  };
  let backdrop = [255, 255, 255, 255];
  const chain: Element[] = [];
  for (let at: Element | null = button.parentElement; at; at = at.parentElement) chain.unshift(at);
  for (const at of chain) backdrop = painted(getComputedStyle(at).backgroundColor, backdrop);
  const style = getComputedStyle(button);
  let opacity = Number(style.opacity);
  for (let at = button.parentElement; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
  const face = over(painted(style.backgroundColor, backdrop), backdrop, opacity);
  const text = over(painted(style.color, painted(style.backgroundColor, backdrop)), backdrop, opacity);
  const luminance = (rgb: number[]) => {
    const [r, g, b] = rgb.slice(0, 3).map((c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  };
  const [x, y] = [luminance(face), luminance(text)].sort((p, q) => q - p);
  return (x! + 0.05) / (y! + 0.05);
}

describe('text contrast of buttons', () => {
  for (const theme of ['light', 'dark'] as const) {
    it(`the proxy's apply button reads at 4.5:1 in the ${theme} theme, idle and ready`, async () => {
      const page = await browser.open(
        { label: 'main', answers: signedIn({ app_info: { ok: fx.appInfo({ theme }) } }) },
        { colorScheme: theme },
      );
      await pressButton(page.page, it_('nav.settings'));
      await page.page.getByRole('tab', { name: it_('settings.tab_network') }).click();
      const apply = page.page.getByRole('button', { name: it_('settings.proxy_apply') });
      await apply.waitFor();
      // Nothing changed yet: the button cannot be pressed, yet must be read.
      expect(await apply.isDisabled()).toBe(true);
      expect(await apply.evaluate(buttonTextContrast)).toBeGreaterThanOrEqual(4.5);
      await page.page.evaluate(() => document.fonts.ready);
      await page.page.screenshot({ path: join(kShots, `proxy-apply-idle-${theme}.png`) });

      await page.page.getByRole('radio', { name: it_('settings.proxy_none') }).check();
      expect(await apply.isDisabled()).toBe(false);
      expect(await apply.evaluate(buttonTextContrast)).toBeGreaterThanOrEqual(4.5);
      await page.page.screenshot({ path: join(kShots, `proxy-apply-ready-${theme}.png`) });
      await page.close();
    });
  }
});
