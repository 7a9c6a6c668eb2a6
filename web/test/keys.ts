import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { isolatedArgs } from '../src/text/isolate';
import { translate, type TextArgs } from '../src/text/translate';

const kLinux = 'X11; Linux x86_64';

export const it_ = (key: string, args?: TextArgs) => translate('it', key, isolatedArgs(args), kLinux);
export const en = (key: string, args?: TextArgs) => translate('en', key, isolatedArgs(args), kLinux);

// Moves the focus with the Tab key alone until it reaches the control named
// `name`; fails when the page has no such stop.
export async function tabTo(page: Page, name: string, limit = 40) {
  for (let i = 0; i < limit; i++) {
    const focused = await page.evaluate(() => {
      const element = document.activeElement as HTMLInputElement | null;
      const label = element?.labels?.[0]?.innerText;
      return element?.getAttribute('aria-label') || label || element?.innerText?.trim() || '';
    });
    if (focused === name) return;
    await page.keyboard.press('Tab');
  }
  expect.unreachable(`no keyboard stop named ${name}`);
}

export async function pressButton(page: Page, name: string) {
  await tabTo(page, name);
  await page.keyboard.press('Enter');
}
