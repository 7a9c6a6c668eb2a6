import { describe, expect, it } from 'vitest';
import type { EngineState, ServiceError, StatusResponse } from '../bridge/types';
import { echo } from '../testing/echo';
import { blockedReason, type Blocked } from './blocked';

const withError = (error: ServiceError): StatusResponse => ({ configured: true, starting: false, status: null, error });
const stopped = (reason: unknown): StatusResponse => ({
  configured: true,
  starting: false,
  status: { state: { state: 'stopped', reason } as EngineState, paused: false },
  error: null,
});

describe('blockedReason', () => {
  it.each<[StatusResponse | null, Blocked | undefined]>([
    [null, undefined],
    [withError({ kind: 'login_required' }), { reason: 'login_required' }],
    [withError({ kind: 'client_too_old', min_version: '2.0' }), { reason: 'client_too_old', minVersion: '2.0' }],
    [withError({ kind: 'archive_moved', new_url: 'https://n' }), { reason: 'archive_moved', newUrl: 'https://n' }],
    [withError({ kind: 'local_folder' }), { reason: 'local_root_unavailable' }],
    [withError({ kind: 'server', code: 'device_revoked' }), { reason: 'device_revoked' }],
    [withError({ kind: 'server', code: 'ip_not_allowed' }), { reason: 'ip_not_allowed' }],
    [withError({ kind: 'server', code: 'feature_disabled' }), { reason: 'sync_unavailable' }],
    [
      withError({ kind: 'server', code: 'legal_acceptance_required', url: 'https://l' }),
      { reason: 'legal_acceptance_required', legalUrl: 'https://l', fromStart: true },
    ],
    [withError({ kind: 'server', code: 'rate_limited' }), undefined],
    [withError({ kind: 'network' }), undefined],
    [stopped('device_revoked'), { reason: 'device_revoked' }],
    [stopped({ client_too_old: { min_version: '3.1' } }), { reason: 'client_too_old', minVersion: '3.1' }],
    [stopped({ legal_acceptance_required: { url: 'https://t' } }), { reason: 'legal_acceptance_required', legalUrl: 'https://t' }],
    [
      stopped({ server_error: { code: 'maintenance' } }),
      { reason: 'server_error', subtitle: 'state.stopped.server_error_code {"error":"server_error.maintenance"}' },
    ],
  ])('%j', (response, expected) => {
    const got = blockedReason(echo, response);
    const defined = got && Object.fromEntries(Object.entries(got).filter(([, v]) => v !== undefined));
    expect(defined).toEqual(expected);
  });
});
