import * as fx from '../src/testing/fixtures';
import type { Answer } from './transport';

const ok = (value: unknown): Answer => ({ ok: value });

// What a signed-out application answers, to be changed test by test.
export function signedOut(changes: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    app_info: ok(fx.signedOutInfo()),
    status: ok(fx.notConfigured),
    recent_activity: ok([]),
    attention: ok([]),
    update_status: ok(fx.noUpdate),
    keychain_status: ok(fx.keychainOk),
    legal_pages: ok(null),
    account_logo: ok(null),
    set_language: ok(null),
    check_server: ok(fx.serverInfo()),
    default_folder: ok(fx.kFolder),
    check_setup_folder: ok(true),
    finish_setup: ok(null),
    open_guide: ok(true),
    ...changes,
  };
}

// What a signed-in application with a running service answers.
export function signedIn(changes: Record<string, Answer> = {}): Record<string, Answer> {
  return signedOut({
    app_info: ok(fx.appInfo()),
    status: ok(fx.running()),
    recent_activity: ok([fx.synced('/Documenti/relazione.odt')]),
    send_command: ok(null),
    restart_service: ok(null),
    ...changes,
  });
}
