import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_, pressButton, tabTo } from './keys';
import type { Answer } from './transport';
import { expectWithinBudget } from './budget';

// Script time a frame may take while the list scrolls.
const kFrameScriptMs = 16;

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const page1 = { items: [fx.trashItem('a', 'Fatture', { kind: 'folder', item_count: 12, original_path: '/Fatture' }), fx.trashItem('b', 'nota.txt')], next_cursor: 'p2', has_more: true };

async function openTrash(answers: Record<string, Answer> = {}, status = fx.running()): Promise<TestPage> {
  const page = await browser.open({
    label: 'main',
    answers: signedIn({ status: { ok: status }, trash_available: { ok: true }, trash_list: { ok: page1 }, open_server_page: { ok: true }, ...answers }),
  });
  await pressButton(page.page, it_('nav.trash'));
  await page.page.getByRole('heading', { level: 1, name: it_('trash.title') }).waitFor();
  return page;
}

describe('trash page', () => {
  it('names each restore button with its item', async () => {
    const page = await openTrash();
    await page.page.getByRole('checkbox', { name: 'nota.txt' }).waitFor();
    for (const name of ['Fatture', 'nota.txt']) {
      expect(await page.page.getByRole('button', { name: `${it_('trash.restore')} ${name}`, exact: true }).count()).toBe(1);
    }
    await page.close();
  });

  it('restores with the keyboard and reloads the first page', async () => {
    const page = await openTrash({
      trash_restore: { ok: [{ id: 'a', status: 'restored', error: null, renamed: false, relocated: true, restored_items: 12, entry: null }, { id: 'b', status: 'error', error: 'not_found', renamed: false, relocated: false, restored_items: 0, entry: null }] },
    });
    await page.page.getByText(it_('trash.in_folder', { path: it_('trash.root') })).first().waitFor();
    expect(await page.accessibilityFindings()).toEqual([]);
    await tabTo(page.page, it_('trash.select_all'));
    await page.page.keyboard.press('Space');
    await pressButton(page.page, it_('trash.restore_selected', { count: 2 }));
    await page.page.getByText(it_('trash.result.restored', { count: 12 })).waitFor();
    await page.page.getByText(it_('trash.result.relocated', { name: 'Fatture' })).waitFor();
    expect(await page.calls('trash_restore')).toEqual([{ cmd: 'trash_restore', args: { ids: ['a', 'b'], workspace: null } }]);
    expect(await page.page.getByRole('alert').count()).toBe(0);
    expect((await page.calls('trash_list')).map((c) => c.args.cursor)).toEqual([null, null]);
    await page.close();
  });

  it('loads further pages without listing an id twice', async () => {
    const page = await openTrash();
    await page.page.getByRole('checkbox', { name: 'nota.txt' }).waitFor();
    await page.answer('trash_list', { ok: { items: [fx.trashItem('b', 'nota.txt'), fx.trashItem('c', 'foto.jpg')], next_cursor: null, has_more: false } });
    await page.page.getByRole('button', { name: it_('trash.load_more') }).click();
    await page.page.getByRole('checkbox', { name: 'foto.jpg' }).waitFor();
    expect(await page.page.getByRole('checkbox', { name: 'nota.txt' }).count()).toBe(1);
    expect(await page.page.getByRole('button', { name: it_('trash.load_more') }).count()).toBe(0);
    expect((await page.calls('trash_list')).at(-1)!.args).toEqual({ cursor: 'p2', workspace: null });
    await page.close();
  });

  it('turns to the web site when the trash is switched off', async () => {
    const page = await openTrash({ trash_list: { err: { kind: 'server', code: 'feature_disabled' } } });
    await page.page.getByText(it_('trash.not_available')).waitFor();
    await page.page.getByRole('button', { name: it_('trash.open_web') }).click();
    expect(await page.calls('open_server_page')).toEqual([{ cmd: 'open_server_page', args: { page: 'trash' } }]);
    await page.close();
  });

  it('offers the diagnostics for an error the server left unexplained', async () => {
    const page = await openTrash({
      trash_list: { err: { kind: 'server', code: 'unknown', http_status: 500 } },
      diagnostics: { ok: 'Corvessa 1.7.3' },
    });
    await pressButton(page.page, it_('about.diagnostics'));
    await page.page.getByRole('heading', { name: it_('about.diagnostics_title') }).waitFor();
    await page.page.getByText('Corvessa 1.7.3').waitFor();
    expect(await page.calls('diagnostics')).toHaveLength(1);
    await page.close();
  });

  it('keeps restoring closed in a space that forbids it', async () => {
    const status = fx.running({ workspaces: fx.spaces({ name: 'Commerciale', can_restore: false }) });
    const page = await openTrash({}, status);
    await page.page.getByLabel(it_('trash.scope_label')).selectOption({ label: 'Commerciale' });
    await page.page.getByText(it_('trash.role_no_restore', { space: 'Commerciale' })).waitFor();
    await page.page.getByRole('checkbox', { name: 'nota.txt' }).waitFor();
    expect(await page.calls('trash_available')).toContainEqual({ cmd: 'trash_available', args: { workspace: 'w1' } });
    const restores = page.page.getByRole('button', { name: it_('trash.restore'), exact: true });
    for (const button of await restores.all()) expect(await button.isDisabled()).toBe(true);
    await page.close();
  });

  it('leaves nothing selected when another scope fails to load', async () => {
    const page = await openTrash({ trash_restore: { ok: [] } }, fx.running({ workspaces: fx.spaces({ name: 'Commerciale' }) }));
    await page.page.getByRole('checkbox', { name: it_('trash.select_all') }).check();
    await page.answer('trash_list', { err: { kind: 'internal' } });
    await page.page.getByLabel(it_('trash.scope_label')).selectOption({ label: 'Commerciale' });
    await page.page.getByRole('alert').waitFor();
    const restoreSelected = page.page.locator('.toolbar button.primary');
    expect(await restoreSelected.isDisabled()).toBe(true);
    await restoreSelected.click({ force: true });
    expect(await page.calls('trash_restore')).toEqual([]);
    await page.close();
  });

  it('shows names as text and cuts long ones only on screen', async () => {
    const long = `${'x'.repeat(400)}<img src=x onerror=alert(1)>.txt`;
    const page = await openTrash({ trash_list: { ok: { items: [fx.trashItem('l', long)], next_cursor: null, has_more: false } }, trash_restore: { ok: [] } });
    const box = page.page.getByRole('checkbox', { name: long });
    await box.waitFor();
    expect(await page.page.locator('.trash-row img').count()).toBe(0);
    const row = await page.page.locator('.trash-row').boundingBox();
    expect(row!.width).toBeLessThan(900);
    await page.close();
  });
});

describe('a trash of ten thousand entries', () => {
  async function openLongTrash(count: number): Promise<TestPage> {
    const items = Array.from({ length: count }, (_, i) => fx.trashItem(`t${i}`, `documento-${i}.pdf`));
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ trash_available: { ok: true }, trash_list: { ok: { items, next_cursor: null, has_more: false } } }),
    });
    await page.page.getByRole('button', { name: it_('nav.trash') }).click();
    await page.page.getByRole('checkbox', { name: 'documento-0.pdf' }).waitFor();
    return page;
  }
  // Scrolls the list and waits for the frame after the one that drew it.
  const scrollTo = (page: TestPage, top: number) =>
    page.page.evaluate(
      (to) =>
        new Promise<void>((resolve) => {
          document.querySelector('.trash-viewport')!.scrollTop = to;
          requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
        }),
      top,
    );

  it('keeps the focus on its entry while the list scrolls by a few pixels', async () => {
    const page = await openLongTrash(1_000);
    // A whole number of rows from the top, then a few pixels more: the rows in sight change in number.
    await scrollTo(page, 6800);
    await page.page.getByRole('checkbox', { name: 'documento-102.pdf' }).focus();
    await scrollTo(page, 6810);
    const focused = () => page.page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    expect(await focused()).toBe('documento-102.pdf');
    await page.page.keyboard.press('Space');
    expect(await page.page.getByRole('checkbox', { name: 'documento-102.pdf' }).isChecked()).toBe(true);
    expect(await page.page.locator('.trash-row input:checked').count()).toBe(1);
    await page.close();
  });

  it('scrolls within the frame budget', async () => {
    const page = await openLongTrash(10_000);
    expect(await page.page.locator('.trash-row').count()).toBeLessThan(40);

    const session = await page.page.context().newCDPSession(page.page);
    await session.send('Performance.enable');
    const scriptSoFar = async () => {
      const { metrics } = await session.send('Performance.getMetrics');
      return (metrics.find((m) => m.name === 'ScriptDuration')?.value ?? 0) * 1000;
    };
    let worst = 0;
    for (let step = 1; step <= 60; step++) {
      const before = await scriptSoFar();
      await scrollTo(page, step * 11_000);
      worst = Math.max(worst, (await scriptSoFar()) - before);
    }
    await session.detach();
    const last = await page.page.locator('.trash-row strong').last().innerText();
    expect(last).toMatch(/^documento-9\d{3}\.pdf$/);
    expectWithinBudget('trash scroll, worst script per frame', worst, kFrameScriptMs);
    await page.close();
  });
});
