import type { EngineState, PerimeterView, ServiceError, StatusView, StopReason } from '../bridge/types';
import { unknownDetail } from './errors';
import type { T } from './t';

export type Look = 'idle' | 'syncing' | 'offline' | 'paused' | 'error';

// The name of a stop reason and the fields it carries.
export function stopReason(reason: StopReason): { name: string; fields: Record<string, unknown> } {
  if (typeof reason === 'string') return { name: reason, fields: {} };
  const [name = 'unknown'] = Object.keys(reason);
  return { name, fields: (reason[name] ?? {}) as Record<string, unknown> };
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

export function serverErrorText(t: T, fields: Record<string, unknown>): string {
  const code = text(fields.code);
  if (code && code !== 'unknown') {
    return t('state.stopped.server_error_code', { error: t(`server_error.${code}`) });
  }
  const message = text(fields.message);
  const detail = unknownDetail({
    http_status: typeof fields.http_status === 'number' ? fields.http_status : null,
    raw_code: text(fields.raw_code) ?? null,
  });
  if (message && detail) return `${message} (${detail})`;
  if (message) return message;
  return detail ? t('server_error.unknown_detail', { detail }) : t('server_error.unknown');
}

export function serviceStateText(t: T, state: EngineState): string {
  if (state.state === 'paused') return t(`state.paused.${state.reason}`);
  if (state.state !== 'stopped') return t(`state.${state.state}`);
  const { name, fields } = stopReason(state.reason);
  if (name === 'client_too_old' && text(fields.min_version)) {
    return t('state.stopped.client_too_old_version', { min_version: text(fields.min_version) });
  }
  if (name === 'server_error') return serverErrorText(t, fields);
  if (name === 'archive_moved' && text(fields.new_url)) {
    return t('state.stopped.archive_moved_url', { new_url: text(fields.new_url) });
  }
  return t(`state.stopped.${name}`);
}

export function statusLook(state: EngineState | undefined, error: ServiceError | null | undefined): Look {
  if (error) return error.kind === 'server' && error.code === 'legal_acceptance_required' ? 'paused' : 'error';
  switch (state?.state) {
    case 'idle':
      return 'idle';
    case 'offline':
    case 'keychain_unavailable':
      return 'offline';
    case 'paused':
      return 'paused';
    case 'stopped':
      return stopReason(state.reason).name === 'legal_acceptance_required' ? 'paused' : 'error';
    default:
      return 'syncing';
  }
}

// Uploads stopped by the guard are a warning, whatever the engines report.
export function shownLook(status: Pick<StatusView, 'state' | 'upload_guard'> | null | undefined, error: ServiceError | null | undefined): Look {
  return status?.upload_guard ? 'error' : statusLook(status?.state, error);
}

const kWaitingForSpace = new Set(['quota_full', 'storage_full', 'space_not_configured']);
const waitsForSpace = (state: EngineState | undefined) =>
  state?.state === 'paused' && kWaitingForSpace.has(state.reason);

export function uploadsWaiting(status: Pick<StatusView, 'state' | 'perimeters'> | null | undefined) {
  if (!status) return false;
  return waitsForSpace(status.state) || (status.perimeters ?? []).some((p: PerimeterView) => waitsForSpace(p.state));
}
