import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { ProtectionView } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_, pressButton, tabTo } from './keys';
import type { Answer } from './transport';

const kShots = join(process.env.CORVESSA_TEST_TMP ?? '/tmp', 'web-shots2');

let browser: TestBrowser;
beforeAll(async () => {
  mkdirSync(kShots, { recursive: true });
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const protection: ProtectionView = {
  delete_threshold: 10,
  confirm_deletes: true,
  exclusions: ['*.tmp'],
  default_exclusions: ['.DS_Store', '~$*'],
  threshold_min: 5,
  threshold_max: 500,
};
const busyStatus = fx.running({
  account_kind: 'personal',
  workspaces: { ...fx.spaces({ name: 'Commerciale' }, { name: 'Tecnico', selected: false }), archived: [{ id: 'w9', name: 'Vecchio', path: '/Messi da parte/Vecchio', reason: 'revoked', at_ms: 0 }] },
  shares: { available: true, folder_name: 'Condivisi', aside_folder: null, shares: [{ id: 's1', name: 'Preventivi', owner: 'Marco', shared_at: '2026-03-02T10:00:00Z', edit: true, selected: true, folder: 'Condivisi/Preventivi', size: 3 * fx.GiB, files: 120 }] },
  plesk_backup: { available: true, selected: true, ask_continue: false, size: fx.GiB, files: 40, folder: 'Backup sito', aside_folder: null, no_space: null },
});

async function openSettings(answers: Record<string, Answer> = {}, options: { theme?: 'light' | 'dark' } = {}): Promise<TestPage> {
  const theme = options.theme ?? 'light';
  const page = await browser.open(
    {
      label: 'main',
      answers: signedIn({
        app_info: { ok: fx.appInfo({ theme, bandwidth_up_kbps: 0, bandwidth_down_kbps: 0 }) },
        status: { ok: busyStatus },
        get_protection: { ok: protection },
        set_protection: { ok: protection },
        set_autostart: { ok: true },
        set_bandwidth: { ok: null },
        set_workspace_selected: { ok: null },
        ...answers,
      }),
    },
    { colorScheme: theme },
  );
  await pressButton(page.page, it_('nav.settings'));
  await page.page.getByRole('heading', { level: 1, name: it_('settings.title') }).waitFor();
  return page;
}
const tab = (page: TestPage, id: string) => page.page.getByRole('tab', { name: it_(`settings.tab_${id}`) }).click();

describe('settings', () => {
  it('moves between tabs with the arrow keys', async () => {
    const page = await openSettings();
    await page.page.getByRole('tab', { name: it_('settings.tab_general') }).focus();
    await page.page.keyboard.press('ArrowRight');
    await page.page.keyboard.press('ArrowRight');
    await page.page.getByRole('heading', { name: it_('settings.folder_section') }).waitFor();
    expect(await page.page.evaluate(() => document.activeElement?.getAttribute('aria-selected'))).toBe('true');
    await page.close();
  });

  it('commits the threshold clamped and puts a blank one back', async () => {
    const page = await openSettings();
    await tab(page, 'sync');
    const field = page.page.getByLabel(it_('protection.threshold_label'));
    await field.waitFor();
    await field.fill('2');
    await field.press('Enter');
    // The saved answer shows before the next edit, as a person would see it.
    await page.page.waitForFunction(
      (label) => document.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)?.value === '10',
      it_('protection.threshold_label'),
    );
    await field.fill('');
    await field.press('Tab');
    expect(await field.inputValue()).toBe('10');
    const saves = await page.calls('set_protection');
    expect(saves.map((c) => c.args)).toEqual([{ deleteThreshold: 5, confirmDeletes: true, exclusions: ['*.tmp'] }]);
    await page.close();
  });

  for (const [second, role, name, expected] of [
    ['the confirmation is changed', 'checkbox', it_('protection.confirm_before'), { deleteThreshold: 30, confirmDeletes: false, exclusions: ['*.tmp'] }],
    ['a rule is removed', 'button', `${it_('protection.remove_rule')} *.tmp`, { deleteThreshold: 30, confirmDeletes: true, exclusions: [] }],
  ] as const) {
    it(`keeps a threshold still being saved when ${second} after it`, async () => {
      const page = await openSettings({ set_protection: { pending: true } });
      await tab(page, 'sync');
      await page.page.getByLabel(it_('protection.threshold_label')).fill('30');
      // The click takes the focus from the field, which commits the threshold first.
      await page.page.getByRole(role, { name }).click();
      expect((await page.calls('set_protection')).map((c) => c.args)).toEqual([{ deleteThreshold: 30, confirmDeletes: true, exclusions: ['*.tmp'] }, expected]);
      await page.close();
    });
  }

  it('keeps a refused rule in the field with its message', async () => {
    const page = await openSettings();
    await tab(page, 'sync');
    const field = page.page.getByLabel(it_('protection.rule_placeholder'));
    await field.fill('[bad');
    await field.press('Enter');
    await page.page.getByText(it_('protection.rule_invalid')).waitFor();
    expect(await field.inputValue()).toBe('[bad');
    await field.press('x');
    expect(await page.page.getByText(it_('protection.rule_invalid')).count()).toBe(0);
    await page.close();
  });

  it('locks the confirmation for a business account', async () => {
    const page = await openSettings({ status: { ok: fx.running({ account_kind: 'business' }) }, get_protection: { ok: { ...protection, confirm_deletes: false } } });
    await tab(page, 'sync');
    const box = page.page.getByRole('checkbox', { name: it_('protection.confirm_before') });
    await box.waitFor();
    expect([await box.isChecked(), await box.isDisabled()]).toEqual([true, true]);
    await page.page.getByText(it_('protection.always_on')).waitFor();
    await page.close();
  });

  it('asks before dropping a space and flips back when the call fails', async () => {
    const page = await openSettings({ set_workspace_selected: { err: { kind: 'internal' } } });
    await tab(page, 'sync');
    const box = page.page.getByRole('checkbox', { name: /^Commerciale/ });
    await box.click();
    const dialog = page.page.getByRole('dialog', { name: it_('settings.workspace_unselect_title', { name: 'Commerciale' }) });
    await dialog.getByRole('button', { name: it_('settings.workspace_unselect_confirm') }).click();
    await page.page.waitForTimeout(100);
    expect(await box.isChecked()).toBe(true);
    expect(await page.calls('set_workspace_selected')).toEqual([{ cmd: 'set_workspace_selected', args: { id: 'w1', selected: false } }]);
    await page.close();
  });

  it('follows the status again once it caught up with a space chosen', async () => {
    const page = await openSettings();
    await tab(page, 'sync');
    const box = page.page.getByRole('checkbox', { name: /^Tecnico/ });
    await box.check();
    const withTecnico = (fields: object) => ({ ok: { ...busyStatus, status: { ...busyStatus.status!, workspaces: fx.spaces({ name: 'Commerciale' }, { name: 'Tecnico', ...fields }) } } });
    await page.answer('status', withTecnico({ selected: true, folder: '/home/anna/Corvessa/Spazi/Tecnico' }));
    await page.emit('service-changed');
    await page.page.getByText('/home/anna/Corvessa/Spazi/Tecnico').waitFor();
    // The folder selection turns the space off again.
    await page.answer('status', withTecnico({ selected: false }));
    await page.emit('service-changed');
    await expect.poll(() => box.isChecked()).toBe(false);
    await page.close();
  });

  it('ignores the current folder from the picker', async () => {
    const page = await openSettings({ pick_folder: { ok: fx.kFolder } });
    await tab(page, 'sync');
    await page.page.getByRole('button', { name: it_('settings.folder_change') }).click();
    await page.page.waitForTimeout(100);
    expect(await page.calls('check_change_folder')).toEqual([]);
    await page.close();
  });

  it('limits the upload at 500 and turns it off from an empty field', async () => {
    const page = await openSettings();
    await tab(page, 'network');
    await page.page.getByRole('checkbox', { name: it_('settings.bandwidth_up') }).check();
    const field = page.page.getByRole('spinbutton', { name: it_('settings.bandwidth_up') });
    expect(await field.inputValue()).toBe('500');
    await field.fill('');
    await field.blur();
    expect((await page.calls('set_bandwidth')).map((c) => c.args)).toEqual([
      { upKbps: 500, downKbps: 0 },
      { upKbps: 0, downKbps: 0 },
    ]);
    // An unchanged proxy choice has nothing to apply.
    expect(await page.page.getByRole('button', { name: it_('settings.proxy_apply') }).isDisabled()).toBe(true);
    await page.close();
  });

  it('restores the autostart switch when the command fails', async () => {
    const page = await openSettings({ set_autostart: { err: { kind: 'internal' } } });
    await tabTo(page.page, it_('settings.autostart'));
    await page.page.keyboard.press('Space');
    await page.page.waitForTimeout(100);
    expect(await page.page.getByRole('checkbox', { name: it_('settings.autostart') }).isChecked()).toBe(true);
    await page.page.getByText(it_('service_error.internal')).waitFor();
    await page.close();
  });

  it('tells why a setting was not saved', async () => {
    const failing = { err: { kind: 'internal' } };
    const cases: [string, Record<string, Answer>, (page: TestPage) => Promise<void>][] = [
      ['theme', { set_theme: failing }, (page) => page.page.getByRole('combobox', { name: it_('settings.theme') }).selectOption('dark').then(() => {})],
      ['notifications', { set_notifications: failing }, async (page) => {
        await tab(page, 'notifications');
        await page.page.getByRole('checkbox').first().click();
      }],
      ['bandwidth', { set_bandwidth: failing }, async (page) => {
        await tab(page, 'network');
        await page.page.getByRole('checkbox').first().click();
      }],
    ];
    for (const [name, answers, act] of cases) {
      const page = await openSettings(answers);
      await act(page);
      await page.page.getByText(it_('service_error.internal')).waitFor();
      expect(await page.page.getByText(it_('service_error.internal')).count(), name).toBe(1);
      await page.close();
    }
  });

  it('tells why the protection was not saved and shows the settings in force', async () => {
    const cases: [string, (page: TestPage) => Promise<void>][] = [
      ['threshold', async (page) => {
        const field = page.page.getByLabel(it_('protection.threshold_label'));
        await field.fill('30');
        await field.press('Enter');
      }],
      ['confirmation', (page) => page.page.getByRole('checkbox', { name: it_('protection.confirm_before') }).click()],
      ['new rule', async (page) => {
        const field = page.page.getByLabel(it_('protection.rule_placeholder'));
        await field.fill('*.bak');
        await field.press('Enter');
      }],
      ['removed rule', (page) => page.page.getByRole('button', { name: `${it_('protection.remove_rule')} *.tmp` }).click()],
    ];
    for (const [name, act] of cases) {
      const page = await openSettings({ set_protection: { err: { kind: 'internal' } } });
      await tab(page, 'sync');
      await page.page.getByLabel(it_('protection.threshold_label')).waitFor();
      await act(page);
      await page.page.getByText(it_('service_error.internal')).waitFor();
      expect(await page.page.getByText(it_('service_error.internal')).count(), name).toBe(1);
      expect(await page.page.getByLabel(it_('protection.threshold_label')).inputValue(), name).toBe('10');
      expect(await page.page.getByRole('checkbox', { name: it_('protection.confirm_before') }).isChecked(), name).toBe(true);
      expect(await page.page.getByText('*.tmp', { exact: true }).count(), name).toBe(1);
      // The next save starts from the settings in force, not from the one refused.
      await page.answer('set_protection', { ok: protection });
      await page.page.getByRole('checkbox', { name: it_('protection.confirm_before') }).click();
      await expect
        .poll(async () => (await page.calls('set_protection')).at(-1)?.args, { message: name })
        .toEqual({ deleteThreshold: 10, confirmDeletes: false, exclusions: ['*.tmp'] });
      await page.close();
    }
  });

  it('tells why the language was not changed and stays in the one in force', async () => {
    const page = await openSettings({ set_language: { err: { kind: 'internal' } } });
    const selector = page.page.getByRole('combobox', { name: it_('settings.language') });
    await selector.selectOption('en');
    await page.page.getByText(it_('service_error.internal')).waitFor();
    expect(await selector.inputValue()).toBe('system');
    await page.page.getByRole('heading', { level: 1, name: it_('settings.title') }).waitFor();
    expect(await page.page.evaluate(() => localStorage.getItem('language'))).toBe(null);
    await page.close();
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`every tab in the ${theme} theme`, async () => {
      const page = await openSettings({ diagnostics: { ok: 'x' } }, { theme });
      for (const id of ['general', 'account', 'sync', 'network', 'notifications', 'about']) {
        await tab(page, id);
        await page.page.waitForTimeout(50);
        await page.page.evaluate(() => document.fonts.ready);
        await page.page.screenshot({ path: join(kShots, `settings-${id}-${theme}.png`), fullPage: true });
        expect(await page.accessibilityFindings(), id).toEqual([]);
      }
      await page.close();
    });
  }
});
