import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_ } from './keys';
import { expectWithinBudget } from './budget';

// The same page with React's profiler in force.
let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('profilingDist'));
});
afterAll(() => browser?.close());

const kScriptBudgetMs = 16;

// The page's clock is faked here, so the profiler counts commits and the
// browser measures the time.
type Commit = { id: string; phase: string; duration: number };
const commits = (page: TestPage) => page.page.evaluate(() => window.__corvessaCommits?.splice(0) ?? []) as Promise<Commit[]>;

async function scriptMs(page: TestPage, action: () => Promise<void>): Promise<number> {
  const session = await page.page.context().newCDPSession(page.page);
  await session.send('Performance.enable');
  const read = async () => {
    const { metrics } = await session.send('Performance.getMetrics');
    return (metrics.find((m) => m.name === 'ScriptDuration')?.value ?? 0) * 1000;
  };
  const before = await read();
  await action();
  const spent = (await read()) - before;
  await session.detach();
  return spent;
}

describe('a busy status page', () => {
  it('updates within the frame budget, and an unchanged poll renders nothing', async () => {
    const { activity, attention } = fx.busyLists(200, 500);
    const syncing = fx.running({ state: { state: 'syncing' } });
    const page = await browser.open(
      { label: 'main', answers: signedIn({ status: { ok: syncing }, recent_activity: { ok: activity }, attention: { ok: attention } }) },
      { clock: true },
    );
    await page.page.getByRole('heading', { name: it_('status.attention_title') }).waitFor();
    await page.page.clock.runFor(1_000);
    await commits(page);

    // The same answer again: nothing renders.
    await page.page.clock.runFor(10_000);
    await page.page.waitForTimeout(100);
    expect(await page.calls('status')).toHaveLength(2);
    expect(await commits(page)).toEqual([]);

    // Progress, many times a second, stays cheap too.
    const events = 20;
    const progressMs = await scriptMs(page, async () => {
      for (let i = 1; i <= events; i++) {
        await page.emit('engine-event', { type: 'progress', pending_uploads: i, pending_downloads: 0, bytes_done: i, bytes_total: 40 });
      }
      await page.page.getByText(it_('status.pending', { uploads: events, downloads: 0 })).waitFor();
    });
    expectWithinBudget('progress, script per event', progressMs / events, kScriptBudgetMs);

    // A changed state: one render of what depends on it, within the budget.
    await page.answer('status', { ok: fx.running({ state: { state: 'idle' } }) });
    const spent = await scriptMs(page, async () => {
      await page.page.clock.runFor(10_000);
      await page.page.getByRole('heading', { name: it_('state.idle') }).waitFor();
    });
    expect(await commits(page)).not.toEqual([]);
    expectWithinBudget('status update, script', spent, kScriptBudgetMs);

    await page.close();
  });
});
