import { describe, expect, it } from 'vitest';
import type { EngineState, ServiceError } from '../bridge/types';
import { echo } from '../testing/echo';
import { serviceStateText, statusLook, uploadsWaiting, type Look } from './states';

describe('serviceStateText', () => {
  it.each<[EngineState, string]>([
    [{ state: 'idle' }, 'state.idle'],
    [{ state: 'keychain_unavailable' }, 'state.keychain_unavailable'],
    [{ state: 'paused', reason: 'quota_full' }, 'state.paused.quota_full'],
    [{ state: 'stopped', reason: 'device_revoked' }, 'state.stopped.device_revoked'],
    [{ state: 'stopped', reason: { client_too_old: { min_version: '2.1' } } }, 'state.stopped.client_too_old_version {"min_version":"2.1"}'],
    [{ state: 'stopped', reason: { client_too_old: { min_version: '' } } }, 'state.stopped.client_too_old'],
    [{ state: 'stopped', reason: { archive_moved: { new_url: 'https://n' } } }, 'state.stopped.archive_moved_url {"new_url":"https://n"}'],
    [{ state: 'stopped', reason: { legal_acceptance_required: { url: 'https://l' } } }, 'state.stopped.legal_acceptance_required'],
    [{ state: 'stopped', reason: { server_error: { code: 'quota_exceeded' } } }, 'state.stopped.server_error_code {"error":"server_error.quota_exceeded"}'],
    [{ state: 'stopped', reason: { server_error: { code: 'unknown', message: 'Down', http_status: 503 } } }, 'Down (HTTP 503)'],
    [{ state: 'stopped', reason: { server_error: { code: 'unknown', message: 'Down' } } }, 'Down'],
    [{ state: 'stopped', reason: { server_error: { code: 'unknown', raw_code: 'X1' } } }, 'server_error.unknown_detail {"detail":"X1"}'],
    [{ state: 'stopped', reason: { server_error: { code: 'unknown' } } }, 'server_error.unknown'],
  ])('%j', (state, expected) => expect(serviceStateText(echo, state)).toBe(expected));
});

describe('statusLook', () => {
  const legal: ServiceError = { kind: 'server', code: 'legal_acceptance_required' };
  it.each<[EngineState | undefined, ServiceError | null, Look]>([
    [undefined, null, 'syncing'],
    [{ state: 'syncing' }, null, 'syncing'],
    [{ state: 'idle' }, null, 'idle'],
    [{ state: 'offline' }, null, 'offline'],
    [{ state: 'keychain_unavailable' }, null, 'offline'],
    [{ state: 'paused', reason: 'user' }, null, 'paused'],
    [{ state: 'stopped', reason: 'login_required' }, null, 'error'],
    [{ state: 'stopped', reason: { legal_acceptance_required: { url: null } } }, null, 'paused'],
    [{ state: 'stopped', reason: 'legal_acceptance_required' }, null, 'paused'],
    [{ state: 'idle' }, legal, 'paused'],
    [{ state: 'idle' }, { kind: 'network' }, 'error'],
    [undefined, { kind: 'server', code: 'device_revoked' }, 'error'],
  ])('%j with %j', (state, error, look) => expect(statusLook(state, error)).toBe(look));
});

describe('uploadsWaiting', () => {
  const paused = (reason: string): EngineState => ({ state: 'paused', reason });
  it.each<[EngineState, EngineState[], boolean]>([
    [paused('quota_full'), [], true],
    [paused('storage_full'), [], true],
    [paused('space_not_configured'), [], true],
    [paused('user'), [], false],
    [{ state: 'idle' }, [{ state: 'idle' }, paused('storage_full')], true],
    [{ state: 'idle' }, [paused('maintenance')], false],
  ])('%j with perimeters %j', (state, perimeters, expected) => {
    const views = perimeters.map((state, i) => ({ perimeter: String(i), state }));
    expect(uploadsWaiting({ state, perimeters: views })).toBe(expected);
  });
});
