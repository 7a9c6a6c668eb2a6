import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import * as fx from '../src/testing/fixtures';
import { signedOut } from './answers';
import { TestBrowser, type TestPage } from './browser';
import { it_, pressButton } from './keys';
import type { Answer } from './transport';

let browser: TestBrowser;
beforeAll(async () => {
  browser = await TestBrowser.start(inject('dist'));
});
afterAll(() => browser?.close());

const heading = (page: TestPage, text: string) => page.page.getByRole('heading', { name: text });
const settled = (page: TestPage) => page.page.waitForTimeout(50);

async function typeCredentials(page: TestPage, address: string) {
  await heading(page, it_('setup.login_title')).waitFor();
  await page.page.keyboard.type(address);
  await page.page.keyboard.press('Tab');
  await page.page.keyboard.type(fx.kEmail);
  await page.page.keyboard.press('Tab');
  await page.page.keyboard.type('segreta');
}

const kLegal = { kind: 'server', code: 'legal_acceptance_required', url: 'https://archivio.example.it/termini' };

// Signs in to an archive whose terms wait to be accepted, on a clock of the test's.
async function signInAtTheTerms(resumeLogin: Answer): Promise<TestPage> {
  const page = await browser.open(
    {
      label: 'main',
      answers: signedOut({ login: { err: kLegal }, resume_login: resumeLogin, open_legal_acceptance: { ok: true } }),
    },
    { clock: true },
  );
  await typeCredentials(page, fx.kServer);
  await page.page.keyboard.press('Enter');
  return page;
}

describe('sign-in and first setup', () => {
  it('goes from the address to a running sync with the keyboard alone', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({ login: { ok: { result: 'logged_in', account: { email: fx.kEmail } } } }),
    });
    await typeCredentials(page, 'archivio.example.it/');
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.page.keyboard.press('Enter');

    await heading(page, it_('setup.folder_title')).waitFor();
    expect(await page.calls('check_server')).toContainEqual({ cmd: 'check_server', args: { url: 'archivio.example.it/' } });
    // The check normalises the address; the sign-in itself gets it as typed.
    expect(await page.calls('login')).toEqual([
      { cmd: 'login', args: { url: 'archivio.example.it/', email: fx.kEmail, password: 'segreta' } },
    ]);
    await page.page.getByText(fx.kFolder).waitFor();
    expect(await page.calls('check_setup_folder')).toEqual([{ cmd: 'check_setup_folder', args: { localRoot: fx.kFolder } }]);
    await pressButton(page.page, it_('common.continue'));

    await heading(page, it_('setup.summary_title')).waitFor();
    await page.page.getByText('https://archivio.example.it', { exact: true }).waitFor();
    await page.page.getByText('Studio Rossi').waitFor();
    expect(await page.accessibilityFindings()).toEqual([]);
    await page.answer('app_info', { ok: fx.appInfo() });
    await page.answer('status', { ok: fx.running() });
    await pressButton(page.page, it_('setup.start'));

    await heading(page, it_('nav.status')).waitFor();
    expect(await page.calls('finish_setup')).toEqual([
      { cmd: 'finish_setup', args: { localRoot: fx.kFolder, autostart: true, confirmUnknownOwner: false } },
    ]);
    await page.close();
  });

  it('asks for the second factor, with the recovery code when only that is offered', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({
        login: { ok: { result: 'two_factor_required', challenge_id: 'ch-1', methods: ['recovery_code'] } },
        verify_two_factor: { ok: { email: fx.kEmail } },
      }),
    });
    await typeCredentials(page, fx.kServer);
    await page.page.keyboard.press('Enter');

    const field = page.page.getByLabel(it_('login.recovery_code'));
    await field.waitFor();
    expect(await field.getAttribute('maxlength')).toBe('64');
    expect(await page.page.evaluate(() => document.activeElement?.id)).toBe(await field.getAttribute('id'));
    await page.page.keyboard.type('ABCD-1234');
    await page.page.keyboard.press('Enter');

    await heading(page, it_('setup.folder_title')).waitFor();
    expect(await page.calls('verify_two_factor')).toEqual([
      {
        cmd: 'verify_two_factor',
        args: { url: fx.kServer, email: fx.kEmail, challengeId: 'ch-1', method: 'recovery_code', code: 'ABCD-1234' },
      },
    ]);
    await page.close();
  });

  it('keeps the sign-in fields as they were while the sign-in runs, and verifies the account that signed in', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({ login: { pending: true }, verify_two_factor: { ok: { email: fx.kEmail } } }),
    });
    await typeCredentials(page, fx.kServer);
    await page.page.keyboard.press('Enter');
    await page.page.waitForFunction(() => window.__test.calls.some((call) => call.cmd === 'login'));
    for (const name of ['login.server_url', 'login.email', 'login.password']) {
      const field = page.page.getByLabel(it_(name));
      expect(await field.isEditable()).toBe(false);
      const before = await field.inputValue();
      await field.focus();
      await page.page.keyboard.type('x');
      expect(await field.inputValue()).toBe(before);
    }

    await page.settle('login', { ok: { result: 'two_factor_required', challenge_id: 'ch-1', methods: ['totp'] } });
    await page.page.getByLabel(it_('login.two_factor_code')).waitFor();
    await page.page.keyboard.type('123456');
    await page.page.keyboard.press('Enter');
    await heading(page, it_('setup.folder_title')).waitFor();
    expect((await page.calls('verify_two_factor')).map((call) => [call.args.url, call.args.email])).toEqual([[fx.kServer, fx.kEmail]]);
    await page.close();
  });

  it('signs the same account in again without asking for the folder', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({
        app_info: { ok: fx.appInfo() },
        login: { ok: { result: 'logged_in', account: { email: fx.kEmail } } },
        finish_setup: { err: { kind: 'folder_in_use' } },
        default_folder: { ok: '/home/anna/Corvessa 2' },
      }),
    });
    await heading(page, it_('setup.login_title')).waitFor();
    // Address and e-mail come filled in: the password has the focus.
    await page.page.keyboard.type('segreta');
    await page.page.keyboard.press('Enter');

    await heading(page, it_('setup.folder_title')).waitFor();
    expect(await page.calls('finish_setup')).toEqual([
      { cmd: 'finish_setup', args: { localRoot: fx.kFolder, autostart: null, confirmUnknownOwner: false } },
    ]);
    await page.page.getByText('/home/anna/Corvessa 2').waitFor();
    await page.page.getByText(it_('service_error.folder_in_use')).waitFor();
    await page.close();
  });

  it('signs in through the browser and can be cancelled', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({ check_server: { ok: fx.serverInfo({ browser_login: true }) }, browser_login: { pending: true }, cancel_browser_login: { ok: null } }),
    });
    await heading(page, it_('setup.login_title')).waitFor();
    await page.page.keyboard.type('archivio.example.it');
    // The automatic check finds that the archive offers the browser.
    await page.page.getByRole('button', { name: it_('browser_login.button') }).waitFor();
    await pressButton(page.page, it_('browser_login.button'));
    await page.page.getByText(it_('browser_login.waiting')).waitFor();
    expect(await page.calls('browser_login')).toEqual([{ cmd: 'browser_login', args: { url: 'https://archivio.example.it' } }]);

    await pressButton(page.page, it_('common.cancel'));
    expect(await page.calls('cancel_browser_login')).toHaveLength(1);
    await page.settle('browser_login', { err: { kind: 'browser_login_cancelled' } });
    await page.page.getByRole('button', { name: it_('browser_login.button') }).waitFor();
    expect(await page.page.getByRole('alert').count()).toBe(0);

    await pressButton(page.page, it_('browser_login.button'));
    await page.page.getByText(it_('browser_login.waiting')).waitFor();
    // The archive waited on is the one the summary names.
    const address = page.page.getByLabel(it_('login.server_url'));
    expect(await address.isEditable()).toBe(false);
    await address.focus();
    await page.page.keyboard.type('.altro');
    await page.settle('browser_login', { ok: { email: 'marco@example.it' } });
    await heading(page, it_('setup.folder_title')).waitFor();
    await pressButton(page.page, it_('common.continue'));
    await page.page.getByText('marco@example.it').waitFor();
    await page.page.getByText('https://archivio.example.it', { exact: true }).waitFor();
    await page.close();
  });

  it('ignores navigation while the sign-in is shown', async () => {
    const page = await browser.open({ label: 'main', answers: signedOut() });
    await heading(page, it_('setup.login_title')).waitFor();
    for (const screen of ['settings', 'logout', 'mass_change', 'upload_guard']) await page.emit('navigate', screen);
    await settled(page);
    expect(await heading(page, it_('setup.login_title')).isVisible()).toBe(true);
    expect(await page.page.getByRole('dialog').count()).toBe(0);
    await page.close();
  });

  it('drops navigation asked for while starting when the start ends in the sign-in', async () => {
    const page = await browser.open({ label: 'main', answers: signedOut({ status: { pending: true } }) });
    await page.page.waitForFunction(() => window.__test.calls.some((call) => call.cmd === 'status'));
    for (const screen of ['logout', 'settings']) await page.emit('navigate', screen);
    await page.answer('status', { ok: fx.notConfigured });
    await page.settle('status', { ok: fx.notConfigured });
    await heading(page, it_('setup.login_title')).waitFor();
    await settled(page);
    expect(await heading(page, it_('setup.login_title')).isVisible()).toBe(true);
    expect(await page.page.getByRole('dialog').count()).toBe(0);
    await page.close();
  });

  it('shows a server message as text, and a plain rejection as an internal error', async () => {
    const markup = '<b>Bloccato</b> <img src=x onerror="window.injected=1">';
    const page = await browser.open({
      label: 'main',
      answers: signedOut({ login: { err: { kind: 'server', code: 'unknown', message: markup, http_status: 403, raw_code: null } } }),
    });
    await typeCredentials(page, fx.kServer);
    await page.page.keyboard.press('Enter');
    const alert = page.page.getByRole('alert');
    await alert.waitFor();
    expect(await alert.innerText()).toContain(`${markup} (HTTP 403)`);
    expect(await alert.locator('b, img').count()).toBe(0);
    expect(await page.page.evaluate(() => 'injected' in window)).toBe(false);

    // A command the shell does not know: it rejects with a plain string.
    await page.forget('login');
    await page.page.getByLabel(it_('login.password')).fill('segreta');
    await page.page.keyboard.press('Enter');
    await page.page.getByText(it_('service_error.internal')).waitFor();
    await page.close();
  });

  it('tells why the language was not changed and stays in the one in force', async () => {
    const page = await browser.open({ label: 'main', answers: signedOut({ set_language: { err: { kind: 'internal' } } }) });
    await heading(page, it_('setup.login_title')).waitFor();
    const selector = page.page.getByRole('combobox', { name: it_('settings.language') });
    await selector.selectOption('en');
    await page.page.getByText(it_('service_error.internal')).waitFor();
    expect(await selector.inputValue()).toBe('system');
    await heading(page, it_('setup.login_title')).waitFor();
    await page.close();
  });

  it('checks the e-mail before anything is sent', async () => {
    const page = await browser.open({ label: 'main', answers: signedOut() });
    await heading(page, it_('setup.login_title')).waitFor();
    await page.page.keyboard.type(fx.kServer);
    await page.page.keyboard.press('Tab');
    await page.page.keyboard.type('anna@example');
    await page.page.keyboard.press('Tab');
    await page.page.keyboard.type('x');
    await page.page.keyboard.press('Enter');
    await page.page.getByText(it_('setup.invalid_email')).waitFor();
    expect(await page.calls('login')).toEqual([]);
    await page.close();
  });

  it('waits for the terms to be accepted and resumes by itself', async () => {
    const page = await signInAtTheTerms({ err: kLegal });
    await page.page.getByText(it_('blocked.legal_note')).waitFor();
    await pressButton(page.page, it_('blocked.legal_open'));
    expect(await page.calls('open_legal_acceptance')).toEqual([
      { cmd: 'open_legal_acceptance', args: { server: fx.kServer, url: kLegal.url } },
    ]);

    // Every minute while the page counts as just opened.
    await page.page.clock.runFor(60_000);
    await settled(page);
    expect(await page.calls('resume_login')).toEqual([{ cmd: 'resume_login', args: { url: fx.kServer, email: fx.kEmail } }]);
    await page.page.clock.runFor(60_000);
    await settled(page);
    expect(await page.calls('resume_login')).toHaveLength(2);

    // Accepted now: the stored sign-in is gone, so the typed password signs in.
    await page.answer('resume_login', { err: { kind: 'login_required' } });
    await page.answer('login', { ok: { result: 'logged_in', account: { email: fx.kEmail } } });
    await pressButton(page.page, it_('blocked.legal_retry'));
    await heading(page, it_('setup.folder_title')).waitFor();
    expect(await page.calls('login')).toHaveLength(2);
    await page.close();
  });

  it('drops an automatic resume that answers after the sign-in was edited', async () => {
    const page = await signInAtTheTerms({ pending: true });
    await pressButton(page.page, it_('blocked.legal_open'));
    await page.page.clock.runFor(60_000);
    await expect.poll(() => page.calls('resume_login')).toHaveLength(1);

    // Another account is typed in while the attempt is out.
    await page.page.getByLabel(it_('login.email')).fill('marco@example.it');
    await page.settle('resume_login', { ok: { email: fx.kEmail } });
    await settled(page);
    expect(await heading(page, it_('setup.login_title')).isVisible()).toBe(true);
    expect(await page.calls('check_setup_folder')).toEqual([]);
    await page.close();
  });

  it('finishes the setup after a remote wipe without asking to sign in again', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({
        app_info: { ok: fx.signedOutInfo({ wiped: true }) },
        login: { ok: { result: 'logged_in', account: { email: fx.kEmail } } },
      }),
    });
    await page.page.getByText(it_('setup.wiped')).first().waitFor();
    await typeCredentials(page, fx.kServer);
    await page.page.keyboard.press('Enter');
    await heading(page, it_('setup.folder_title')).waitFor();
    await pressButton(page.page, it_('common.continue'));
    await heading(page, it_('setup.summary_title')).waitFor();
    // Setting up again clears the wipe; the layout waits for the info that says so.
    await page.answer('status', { ok: fx.running() });
    await page.answer('app_info', { pending: true });
    await pressButton(page.page, it_('setup.start'));
    await expect.poll(() => page.calls('app_info')).toHaveLength(2);
    await settled(page);
    expect(await heading(page, it_('setup.login_title')).count()).toBe(0);
    await page.settle('app_info', { ok: fx.appInfo() });

    await heading(page, it_('nav.status')).waitFor();
    await settled(page);
    expect(await heading(page, it_('nav.status')).isVisible()).toBe(true);
    expect(await page.calls('login')).toHaveLength(1);
    await page.close();
  });

  it('asks before using a folder with files of unknown owner', async () => {
    const page = await browser.open({
      label: 'main',
      answers: signedOut({
        login: { ok: { result: 'logged_in', account: { email: fx.kEmail } } },
        check_setup_folder: { ok: false },
        pick_folder: { ok: null },
      }),
    });
    await typeCredentials(page, fx.kServer);
    await page.page.keyboard.press('Enter');
    await page.page.getByText(it_('service_error.folder_unknown_owner')).waitFor();
    await pressButton(page.page, it_('common.continue'));
    const dialog = page.page.getByRole('dialog', { name: it_('setup.folder_unknown_owner_title') });
    await dialog.waitFor();
    expect(await page.page.evaluate(() => document.activeElement?.textContent)).toBe(it_('setup.folder_choose_other'));
    await page.page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.calls('pick_folder')).toHaveLength(1);

    await pressButton(page.page, it_('common.continue'));
    await dialog.waitFor();
    await page.page.keyboard.press('Tab');
    await page.page.keyboard.press('Enter');
    await heading(page, it_('setup.summary_title')).waitFor();
    await pressButton(page.page, it_('setup.autostart'));
    await page.page.keyboard.press('Space');
    await pressButton(page.page, it_('setup.start'));
    await settled(page);
    expect(await page.calls('finish_setup')).toEqual([
      { cmd: 'finish_setup', args: { localRoot: fx.kFolder, autostart: false, confirmUnknownOwner: true } },
    ]);
    await page.close();
  });

  it('opens the password reset once the archive is known', async () => {
    const page = await browser.open({ label: 'main', answers: signedOut({ open_password_reset: { ok: null } }) });
    await heading(page, it_('setup.login_title')).waitFor();
    await pressButton(page.page, it_('login.forgot_password'));
    await page.page.getByText(it_('setup.missing_fields')).waitFor();
    expect(await page.calls('open_password_reset')).toEqual([]);
    await page.page.getByLabel(it_('login.server_url')).fill('archivio.example.it');
    await pressButton(page.page, it_('login.forgot_password'));
    await settled(page);
    expect((await page.calls()).filter((c) => c.cmd === 'check_server' || c.cmd === 'open_password_reset')).toEqual([
      { cmd: 'check_server', args: { url: 'archivio.example.it' } },
      { cmd: 'open_password_reset', args: {} },
    ]);
    await page.close();
  });
});
