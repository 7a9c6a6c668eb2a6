import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_ } from './keys';
import { budgetsChecked } from './budget';

// Against the same dialog with 200 folders, in the same run.
const kFirstPaintMs = 300;
const kAnswerMs = 50;
const kRatio = 3;
const kSizes = [200, 20_000, 100_000];

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

type Timings = { firstPaint: number; click: number; key: number };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// Opens the dialog over `count` folders, a tenth of them at the top with nine
// below each,
// and times its first paint, a click and a key in the page itself.
async function measure(count: number): Promise<Timings> {
  const page: TestPage = await browser.open({
    label: 'main',
    answers: signedIn({ selection_view: { pending: true }, get_protection: { err: { kind: 'internal' } } }),
  });
  await page.page.getByRole('button', { name: it_('nav.settings') }).click();
  await page.page.getByRole('tab', { name: it_('settings.tab_sync') }).click();
  await page.page.getByRole('button', { name: it_('settings.selective_button') }).click();
  await page.page.getByText(it_('selection.loading')).waitFor();

  const firstPaint = await page.page.evaluate(async (n) => {
    const folders = Array.from({ length: n }, (_, i) => ({
      id: `f${i}`,
      parent: i < n / 10 ? null : `f${i % (n / 10)}`,
      name: `f${i}`,
      size: 1024,
      files: 1,
      local_size: 0,
      online_only: false,
    }));
    const view = { first_choice: false, ready: true, folders, root_files_size: 0, root_files: 0, total_size: n * 1024, total_files: n, total_local: 0, workspaces_available: false, spaces: [], free_disk: null };
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    const start = performance.now();
    window.__test.settleValue('selection_view', view);
    while (!document.querySelector('[title="f0"]')) await frame();
    await frame();
    return performance.now() - start;
  }, count);

  const row = (name: string) => page.page.locator('li').filter({ has: page.page.locator(`[title="${name}"]`) }).getByRole('checkbox');
  const clicks: number[] = [];
  for (let i = 0; i < 5; i++) {
    clicks.push(
      await row('f0').evaluate(async (input: HTMLInputElement) => {
        const was = input.checked;
        const start = performance.now();
        input.click();
        while (document.querySelector<HTMLInputElement>('[title="f0"]')?.closest('li')?.querySelector('input')?.checked === was) {
          await new Promise((done) => requestAnimationFrame(done));
        }
        await new Promise((done) => requestAnimationFrame(done));
        return performance.now() - start;
      }),
    );
  }

  await row('f1').focus();
  const keys: number[] = [];
  for (let i = 0; i < 5; i++) {
    await page.page.evaluate(() => {
      const w = window as unknown as { keyMs: number | null };
      w.keyMs = null;
      addEventListener(
        'keydown',
        () => {
          const start = performance.now();
          const input = () => document.querySelector('[title="f1"]')?.closest('li')?.querySelector('input');
          const was = input()?.checked;
          const check = () => (input()?.checked === was ? requestAnimationFrame(check) : requestAnimationFrame(() => (w.keyMs = performance.now() - start)));
          check();
        },
        { capture: true, once: true },
      );
    });
    await page.page.keyboard.press('Space');
    keys.push(await page.page.waitForFunction(() => (window as unknown as { keyMs: number | null }).keyMs).then((h) => h.jsonValue() as Promise<number>));
  }
  await page.close();
  return { firstPaint, click: median(clicks), key: median(keys) };
}

// A benchmark: it runs where the time budgets are checked.
describe.runIf(budgetsChecked)('the folder tree of a large account', () => {
  it('paints and answers within its budget, and grows little with the account', async () => {
    const results = new Map<number, Timings>();
    for (const count of kSizes) results.set(count, await measure(count));
    const small = results.get(kSizes[0]!)!;
    for (const [count, t] of results) {
      const ratio = (name: keyof Timings) => (t[name] / small[name]).toFixed(2);
      console.log(
        `selection over ${count} folders: first paint ${t.firstPaint.toFixed(1)} ms (×${ratio('firstPaint')}), click ${t.click.toFixed(1)} ms (×${ratio('click')}), key ${t.key.toFixed(1)} ms (×${ratio('key')})`,
      );
    }
    for (const [count, t] of results) {
      expect(t.firstPaint, `first paint over ${count}`).toBeLessThanOrEqual(kFirstPaintMs);
      expect(t.click, `click over ${count}`).toBeLessThanOrEqual(kAnswerMs);
      expect(t.key, `key over ${count}`).toBeLessThanOrEqual(kAnswerMs);
      expect(t.firstPaint / small.firstPaint, `first paint ratio over ${count}`).toBeLessThanOrEqual(kRatio);
      expect(t.click / small.click, `click ratio over ${count}`).toBeLessThanOrEqual(kRatio);
      expect(t.key / small.key, `key ratio over ${count}`).toBeLessThanOrEqual(kRatio);
    }
  }, 300_000);
});
