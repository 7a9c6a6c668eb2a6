import { describe, expect, it } from 'vitest';
import { cardError, keychainNotice, type KeychainShown, type KeychainSituation } from './keychain_notice';

const situation = (state: string, saved: boolean, where: 'app' | 'login', unreadable: boolean): KeychainSituation => ({
  status: { state, saved },
  where,
  unreadable,
  running: null,
  outcome: null,
});

describe('keychainNotice', () => {
  it.each<[string, boolean, 'app' | 'login', boolean, KeychainShown | null]>([
    // Hidden while the sign-in is safe, or on the sign-in screen, unless it could not be read.
    ['ok', true, 'app', false, null],
    ['ok', false, 'app', false, null],
    ['locked', true, 'app', false, null],
    ['locked', false, 'login', false, null],
    ['unknown', false, 'app', false, { lines: ['keychain.not_saved', 'keychain.session_only'], actions: ['retry'] }],
    ['no_service', false, 'app', false, { lines: ['keychain.no_service', 'keychain.session_only'], actions: ['retry'] }],
    ['no_collection', false, 'app', false, { lines: ['keychain.no_collection', 'keychain.session_only'], actions: ['create', 'retry'] }],
    ['locked', false, 'app', false, { lines: ['keychain.locked', 'keychain.session_only'], actions: ['unlock', 'retry'] }],
    // Unreadable shows even with a saved sign-in and offers to unlock, once.
    ['ok', true, 'app', true, { lines: ['keychain.unreadable'], actions: ['unlock', 'retry'] }],
    ['unknown', true, 'login', true, { lines: ['keychain.unreadable'], actions: ['unlock', 'retry'] }],
    ['locked', true, 'app', true, { lines: ['keychain.locked'], actions: ['unlock', 'retry'] }],
    ['no_collection', false, 'login', true, { lines: ['keychain.no_collection'], actions: ['create', 'unlock', 'retry'] }],
  ])('%s, saved %s, in %s, unreadable %s', (state, saved, where, unreadable, expected) => {
    expect(keychainNotice(situation(state, saved, where, unreadable))).toEqual(expected);
  });

  it.each<[Partial<KeychainSituation>, string[]]>([
    [{ running: 'create' }, ['keychain.waiting']],
    [{ running: 'unlock' }, ['keychain.waiting']],
    [{ running: 'retry' }, []],
    [{ outcome: 'done' }, []],
    [{ outcome: 'failed' }, ['keychain.outcome.failed']],
    [{ outcome: 'timed_out' }, ['keychain.outcome.timed_out']],
    [{ running: 'unlock', outcome: 'failed' }, ['keychain.waiting', 'keychain.outcome.failed']],
  ])('an action %j adds %j', (change, extra) => {
    const shown = keychainNotice({ ...situation('locked', false, 'app', false), ...change });
    expect(shown?.lines).toEqual(['keychain.locked', 'keychain.session_only', ...extra]);
  });
});

describe('cardError', () => {
  it('leaves a keyring that stopped the start to the keychain notice', () => {
    expect(cardError({ kind: 'keychain_unavailable' })).toBeNull();
    expect(cardError({ kind: 'network' })).toEqual({ kind: 'network' });
    expect(cardError(null)).toBeNull();
  });
});
