import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { ServiceError, StatusResponse } from '../src/bridge/types';
import * as fx from '../src/testing/fixtures';
import { signedIn } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { en, it_, pressButton } from './keys';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const statusTitle = (page: TestPage) => page.page.getByRole('heading', { level: 1, name: it_('nav.status') });
const count = async (page: TestPage, cmd: string) => (await page.calls(cmd)).length;

describe('status page', () => {
  it('puts what waits for a decision above the other notices', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({
        app_info: { ok: fx.appInfo({ tray_available: false }) },
        status: { ok: fx.running({ upload_guard: fx.uploadGuard(), pending_mass_changes: 1, pending_deletes: 3, local_watch_limited: true }) },
      }),
    });
    const first = page.page.getByText(it_('status.upload_guard'));
    await first.waitFor();
    const order = await page.page.evaluate(
      (texts) => texts.map((text) => [...document.querySelectorAll('.notice')].findIndex((n) => n.textContent?.includes(text))),
      [it_('status.upload_guard'), it_('status.deletes_pending', { count: 3 }), it_('status.no_tray'), it_('status.watch_limited')],
    );
    expect(order.every((at) => at >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    await page.close();
  });

  it('takes progress without reloading anything', async () => {
    const page = await browser.open({ label: 'main', answers: signedIn({ status: { ok: fx.running({ state: { state: 'syncing' } }) } }) });
    await statusTitle(page).waitFor();
    await page.page.getByText(it_('status.subtitle.syncing')).waitFor();
    const before = await page.calls();
    for (let done = 1; done <= 4; done++) {
      await page.emit('engine-event', { type: 'progress', pending_uploads: 3, pending_downloads: 2, bytes_done: done * 256 * 1024, bytes_total: 1024 * 1024 });
    }
    await page.page.getByText(it_('status.pending', { uploads: 3, downloads: 2 })).waitFor();
    expect(await page.page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
    await page.page.waitForTimeout(100);
    expect(await page.calls()).toEqual(before);

    // Any other event reloads the status only when the state changed, and the lists always.
    await page.emit('engine-event', { type: 'state_changed', state: { state: 'idle' } });
    await page.page.waitForTimeout(100);
    expect(await count(page, 'status')).toBe(before.filter((c) => c.cmd === 'status').length + 1);
    expect(await count(page, 'attention')).toBe(before.filter((c) => c.cmd === 'attention').length + 1);
    await page.close();
  });

  it('polls the status every ten seconds without changing the view', async () => {
    const page = await browser.open({ label: 'main', answers: signedIn() }, { clock: true });
    await statusTitle(page).waitFor();
    const polled = await count(page, 'status');
    await page.answer('status', { ok: fx.notConfigured });
    await page.page.clock.runFor(10_000);
    await page.page.waitForTimeout(50);
    expect(await count(page, 'status')).toBe(polled + 1);
    // Only a start decides between sign-in and the layout.
    expect(await statusTitle(page).isVisible()).toBe(true);
    await page.close();
  });

  it('while hidden reloads nothing per event nor by the clock, and each kind once when shown', async () => {
    const page = await browser.open({ label: 'main', answers: signedIn() }, { clock: true });
    await statusTitle(page).waitFor();
    await page.setHidden(true);
    const before = await page.calls();
    for (let i = 0; i < 50; i++) {
      await page.emit('engine-event', { type: 'item_synced', path: `/f${i}.txt`, direction: 'upload', action: 'created' });
      await page.emit('engine-event', { type: 'state_changed', state: { state: 'syncing' } });
      await page.emit('service-changed');
      await page.emit('update-status');
    }
    await page.page.clock.runFor(60_000);
    expect(await page.calls()).toEqual(before);

    await page.setHidden(false);
    const reloaded = ['status', 'app_info', 'recent_activity', 'attention', 'update_status'];
    const counts = async () => Object.fromEntries(await Promise.all(reloaded.map(async (cmd) => [cmd, (await count(page, cmd)) - before.filter((c) => c.cmd === cmd).length])));
    const once = Object.fromEntries(reloaded.map((cmd) => [cmd, 1]));
    await expect.poll(counts).toEqual(once);
    await page.page.clock.runFor(1_000);
    expect(await counts()).toEqual(once);
    await page.close();
  });

  it('folds the events of a burst into one reload after the one under way', async () => {
    const page = await browser.open({ label: 'main', answers: signedIn() });
    await statusTitle(page).waitFor();
    await page.answer('recent_activity', { pending: true });
    const before = await count(page, 'recent_activity');
    for (let i = 0; i < 50; i++) await page.emit('engine-event', { type: 'item_synced', path: `/f${i}.txt`, direction: 'upload', action: 'created' });
    expect(await count(page, 'recent_activity')).toBe(before + 1);
    await page.answer('recent_activity', { ok: [] });
    await page.settle('recent_activity', { ok: [] });
    await expect.poll(() => count(page, 'recent_activity')).toBe(before + 2);
    await page.close();
  });

  it('starts in the language of the settings and stores it', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'it' }) } }),
      storage: { language: 'en' },
    });
    await statusTitle(page).waitFor();
    expect(await page.page.evaluate(() => [localStorage.getItem('language'), document.title, document.documentElement.lang])).toEqual([
      'it',
      'Corvessa',
      'it',
    ]);
    await page.close();

    const system = await browser.open({ label: 'main', answers: signedIn(), storage: { language: 'en' } });
    // The browser speaks Italian, and "system" clears the stored choice.
    await statusTitle(system).waitFor();
    expect(await system.page.evaluate(() => localStorage.getItem('language'))).toBeNull();
    await system.close();

    const english = await browser.open({ label: 'main', answers: signedIn({ app_info: { ok: fx.appInfo({ language: 'en' }) } }) });
    await english.page.getByRole('heading', { level: 1, name: en('nav.status') }).waitFor();
    await english.close();
  });

  it('shows a network error at start on the status page with its retry', async () => {
    const response: StatusResponse = { configured: true, starting: false, status: null, error: { kind: 'network' } };
    const page = await browser.open({ label: 'main', answers: signedIn({ status: { ok: response } }) });
    await statusTitle(page).waitFor();
    await page.page.getByRole('heading', { name: it_('main.not_running') }).waitFor();
    await page.page.getByRole('alert').getByText(it_('service_error.network')).waitFor();
    await page.page.getByRole('alert').getByRole('button', { name: it_('common.retry') }).click();
    expect(await count(page, 'restart_service')).toBe(1);
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.close();
  });

  it('groups attention items and folds long groups', async () => {
    const attention = Array.from({ length: 8 }, (_, i) => ({ at: 0, count: 1, event: { type: 'locked', path: `/Cartella/file${i + 1}.txt` } }));
    attention.push({ at: 0, count: 1, event: { type: 'incompatible_name', remote_path: '/Clienti/a\u0001b.txt', issue: { code: 'control_char' } } as never });
    const page = await browser.open({ label: 'main', answers: signedIn({ attention: { ok: attention } }) });
    await page.page.getByRole('heading', { name: it_('attention.locked.title', { count: 8 }) }).waitFor();
    await page.page.getByRole('heading', { name: it_('attention.forbidden_char.title_one') }).waitFor();
    expect(await page.page.locator('.attention-item').count()).toBe(4);
    await page.page.getByRole('button', { name: it_('attention.show_all', { count: 8 }) }).click();
    expect(await page.page.locator('.attention-item').count()).toBe(9);
    await page.page.getByRole('button', { name: it_('attention.open_web') }).click();
    expect(await page.calls('open_web_folder')).toEqual([{ cmd: 'open_web_folder', args: { parentId: null, webUrl: null } }]);
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.close();
  });

  it('lists activity with repeats and leaves out progress', async () => {
    const activity = [
      { ...fx.synced('/a.txt'), count: 3 },
      { at: 0, count: 1, event: { type: 'progress', pending_uploads: 1 } },
      { at: 0, count: 1, event: { type: 'attention_resolved' } },
    ];
    const page = await browser.open({ label: 'main', answers: signedIn({ recent_activity: { ok: activity } }) });
    const line = it_('status.activity_repeat', { text: it_('event.item_synced.upload.modified', { path: '/a.txt' }), count: 3 });
    await page.page.getByText(line).waitFor();
    expect(await page.page.locator('.activity li').count()).toBe(1);
    await page.close();
  });

  it('asks before signing out, with the safe choice focused', async () => {
    const page = await browser.open({ label: 'main', answers: signedIn({ logout: { ok: null } }) });
    await statusTitle(page).waitFor();
    await page.emit('navigate', 'logout');
    const dialog = page.page.getByRole('dialog', { name: it_('settings.logout_title') });
    await dialog.waitFor();
    expect(await page.page.evaluate(() => document.activeElement?.textContent)).toBe(it_('common.cancel'));
    await page.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await pressButton(page.page, it_('nav.logout'));
    await dialog.waitFor();
    await page.answer('app_info', { ok: fx.signedOutInfo({ last_server_url: fx.kServer }) });
    await page.page.keyboard.press('Tab');
    await page.page.keyboard.press('Enter');
    await page.page.getByRole('heading', { name: it_('setup.login_title') }).waitFor();
    expect(await count(page, 'logout')).toBe(1);
    await page.close();
  });

  it('starts the sign-in from the signed-out info, not the old account', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({
        logout: { pending: true },
        login: { ok: { result: 'logged_in', account: { email: fx.kEmail } } },
        default_folder: { ok: '/home/anna/Corvessa 2' },
      }),
    });
    await statusTitle(page).waitFor();
    await page.emit('navigate', 'logout');
    const loaded = await count(page, 'app_info');
    await page.answer('app_info', { pending: true });
    await page.page.getByRole('dialog').getByRole('button', { name: it_('settings.logout_confirm') }).click();
    await page.settle('logout', { ok: null });
    // The info is asked again once the account is gone, and the sign-in waits for it.
    await expect.poll(() => count(page, 'app_info')).toBe(loaded + 1);
    const signedOutInfo = { ok: fx.signedOutInfo({ last_server_url: fx.kServer }) };
    await page.answer('app_info', signedOutInfo);
    await page.settle('app_info', signedOutInfo);

    await page.page.getByRole('heading', { name: it_('setup.login_title') }).waitFor();
    expect(await page.page.getByLabel(it_('login.server_url')).inputValue()).toBe(fx.kServer);
    expect(await page.page.getByLabel(it_('login.email')).inputValue()).toBe('');
    await page.page.getByLabel(it_('login.email')).fill(fx.kEmail);
    await page.page.getByLabel(it_('login.password')).fill('segreta');
    await page.page.keyboard.press('Enter');

    // The old account's folder is gone: the default one is proposed.
    await page.page.getByRole('heading', { name: it_('setup.folder_title') }).waitFor();
    await page.page.getByText('/home/anna/Corvessa 2').waitFor();
    expect(await count(page, 'default_folder')).toBe(1);
    expect(await count(page, 'finish_setup')).toBe(0);
    await page.close();
  });

  it('welcomes a new folder once, step by step', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ app_info: { ok: fx.appInfo({ welcome_shown: false }) }, set_welcome_shown: { ok: null } }),
    });
    await page.page.getByRole('dialog', { name: it_('welcome.folder_title') }).waitFor();
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.page.keyboard.press('Enter');
    await page.page.getByRole('dialog', { name: it_('welcome.panel_title_linux') }).waitFor();
    await page.answer('app_info', { ok: fx.appInfo() });
    await page.page.keyboard.press('Enter');
    await page.page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.calls('set_welcome_shown')).toEqual([{ cmd: 'set_welcome_shown', args: { shown: true } }]);
    await page.close();
  });
});

type BlockedCase = {
  name: string;
  error?: ServiceError;
  state?: unknown;
  // The version of an update ready to install.
  update?: string;
  title: string;
  buttons: string[];
  primary: string[];
};

const blockedCases: BlockedCase[] = [
  { name: 'login_required', error: { kind: 'login_required' }, title: 'login_required', buttons: ['blocked.sign_in_again'], primary: ['blocked.sign_in_again'] },
  { name: 'device_revoked', state: 'device_revoked', title: 'device_revoked', buttons: ['blocked.sign_in_again'], primary: ['blocked.sign_in_again'] },
  { name: 'two_factor_reauth', error: { kind: 'server', code: 'two_factor_reauth_required' }, title: 'two_factor_reauth_required', buttons: ['blocked.sign_in_again'], primary: ['blocked.sign_in_again'] },
  { name: 'client_too_old', error: { kind: 'client_too_old', min_version: '2.0.0' }, title: 'client_too_old', buttons: ['setup.download'], primary: ['setup.download'] },
  { name: 'client_too_old with update', state: { client_too_old: { min_version: '2.0.0' } }, update: '2.1.0', title: 'client_too_old', buttons: ['main.update_install', 'setup.download'], primary: ['main.update_install'] },
  { name: 'archive_moved', error: { kind: 'archive_moved', new_url: 'https://nuovo.example.it' }, title: 'archive_moved', buttons: ['blocked.archive_moved_sign_in'], primary: ['blocked.archive_moved_sign_in'] },
  { name: 'archive_moved unknown', state: 'archive_moved', title: 'archive_moved', buttons: [], primary: [] },
  { name: 'legal', error: { kind: 'server', code: 'legal_acceptance_required', url: 'https://t.example.it' }, title: 'legal_acceptance_required', buttons: ['blocked.legal_open', 'blocked.legal_retry'], primary: ['blocked.legal_open'] },
  { name: 'two_factor_setup', error: { kind: 'server', code: 'two_factor_setup_required' }, title: 'two_factor_setup_required', buttons: ['blocked.open_account_settings', 'common.retry'], primary: [] },
  { name: 'email', state: 'email_not_verified', title: 'email_not_verified', buttons: ['blocked.confirm_email', 'common.retry'], primary: [] },
  { name: 'feature_disabled', error: { kind: 'server', code: 'feature_disabled' }, title: 'sync_unavailable', buttons: ['common.retry'], primary: ['common.retry'] },
  { name: 'server_error', state: { server_error: { code: 'maintenance' } }, title: 'server_error', buttons: ['common.retry'], primary: ['common.retry'] },
  { name: 'not_enabled', error: { kind: 'server', code: 'not_enabled' }, title: 'not_enabled', buttons: ['common.retry'], primary: ['common.retry'] },
  { name: 'organization_suspended', state: 'organization_suspended', title: 'organization_suspended', buttons: ['common.retry'], primary: ['common.retry'] },
  { name: 'ip_not_allowed', error: { kind: 'server', code: 'ip_not_allowed' }, title: 'ip_not_allowed', buttons: ['common.retry'], primary: ['common.retry'] },
  { name: 'local folder', error: { kind: 'local_folder' }, title: 'local_root_unavailable', buttons: ['common.retry', 'blocked.choose_folder'], primary: ['common.retry'] },
];

describe('blocked page', () => {
  it.each(blockedCases)('$name', async ({ error, state, update, title, buttons, primary }) => {
    const response: StatusResponse = error
      ? { configured: true, starting: false, status: null, error }
      : fx.running({ state: { state: 'stopped', reason: state } as never });
    const updateStatus = update ? { ...fx.noUpdate, result: 'available', version: update } : fx.noUpdate;
    const page = await browser.open({ label: 'main', answers: signedIn({ status: { ok: response }, update_status: { ok: updateStatus } }) });
    const card = page.page.locator('.status-card');
    await card.getByRole('heading', { name: it_(`blocked.${title}`), exact: true }).waitFor();
    const names = await card.getByRole('button').allInnerTexts();
    expect(names).toEqual(buttons.map((key) => it_(key)));
    const primaries = await card.locator('button.primary').allInnerTexts();
    expect(primaries).toEqual(primary.map((key) => it_(key)));
    await page.close();
  });

  it('retries the terms by the way the service stopped', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ status: { ok: fx.running({ state: { state: 'stopped', reason: { legal_acceptance_required: { url: 'https://t.example.it' } } } }) }, open_legal_acceptance: { ok: true } }),
    });
    await page.page.getByRole('button', { name: it_('blocked.legal_open') }).click();
    await page.page.getByRole('button', { name: it_('blocked.legal_retry') }).click();
    await page.page.getByText(it_('blocked.legal_still_required')).waitFor();
    expect(await page.calls('open_legal_acceptance')).toEqual([{ cmd: 'open_legal_acceptance', args: { server: null, url: 'https://t.example.it' } }]);
    expect(await page.calls('send_command')).toEqual([{ cmd: 'send_command', args: { command: { command: 'sync_now' } } }]);
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.close();
  });

  it('sends the user to the new address of a moved archive', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedIn({ status: { ok: { configured: true, starting: false, status: null, error: { kind: 'archive_moved', new_url: 'https://nuovo.example.it' } } } }),
    });
    await pressButton(page.page, it_('blocked.archive_moved_sign_in'));
    await page.page.getByRole('heading', { name: it_('setup.login_title') }).waitFor();
    expect(await page.page.getByLabel(it_('login.server_url')).inputValue()).toBe('https://nuovo.example.it');
    await page.close();
  });
});
