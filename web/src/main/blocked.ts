import type { StatusResponse } from '../bridge/types';
import { serverErrorText, stopReason } from '../texts/states';
import type { T } from '../texts/t';

export type Blocked = {
  reason: string;
  minVersion?: string;
  newUrl?: string;
  legalUrl?: string;
  // The reason came from the start of the service, not from its state.
  fromStart?: boolean;
  subtitle?: string;
};

const kServerCodes = new Set([
  'device_revoked',
  'not_enabled',
  'two_factor_setup_required',
  'email_not_verified',
  'two_factor_reauth_required',
  'organization_suspended',
  'ip_not_allowed',
]);

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

// Why the sync cannot run, when the status page cannot help.
export function blockedReason(t: T, response: StatusResponse | null): Blocked | undefined {
  const error = response?.error;
  if (error) {
    switch (error.kind) {
      case 'login_required':
        return { reason: 'login_required' };
      case 'client_too_old':
        return { reason: 'client_too_old', minVersion: text(error.min_version) };
      case 'archive_moved':
        return { reason: 'archive_moved', newUrl: text(error.new_url) };
      case 'local_folder':
        return { reason: 'local_root_unavailable' };
      case 'server':
        if (error.code && kServerCodes.has(error.code)) return { reason: error.code };
        if (error.code === 'feature_disabled') return { reason: 'sync_unavailable' };
        if (error.code === 'legal_acceptance_required') {
          return { reason: 'legal_acceptance_required', legalUrl: text(error.url), fromStart: true };
        }
    }
    return undefined;
  }
  const state = response?.status?.state;
  if (state?.state !== 'stopped') return undefined;
  const { name, fields } = stopReason(state.reason);
  return {
    reason: name,
    minVersion: text(fields.min_version),
    newUrl: text(fields.new_url),
    legalUrl: text(fields.url),
    subtitle: name === 'server_error' ? serverErrorText(t, fields) : undefined,
  };
}
