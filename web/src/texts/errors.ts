import type { ServiceError } from '../bridge/types';
import type { T } from './t';

export function errorText(t: T, error: ServiceError): string {
  return error.kind === 'server' ? t(`server_error.${error.code}`) : t(`service_error.${error.kind}`);
}

// "HTTP 502 · E17": the parts a server sent without a known code.
export function unknownDetail(fields: { http_status?: number | null; raw_code?: string | null }) {
  const parts: string[] = [];
  if (fields.http_status != null) parts.push(`HTTP ${fields.http_status}`);
  if (fields.raw_code) parts.push(fields.raw_code);
  return parts.join(' · ');
}

export type ErrorNoticeText = {
  text: string;
  // Shown after the text in small type.
  detail?: string;
  // The notice offers the diagnostics.
  diagnostics?: boolean;
};

export function errorNoticeText(t: T, error: ServiceError): ErrorNoticeText {
  if (error.kind === 'server' && error.code === 'unknown') {
    const detail = unknownDetail(error);
    if (error.message) return detail ? { text: error.message, detail: ` (${detail})` } : { text: error.message };
    return {
      text: detail ? t('server_error.unknown_detail', { detail }) : errorText(t, error),
      diagnostics: true,
    };
  }
  if (error.kind === 'client_too_old' && error.min_version) {
    return { text: t('service_error.client_too_old_version', { min_version: error.min_version }) };
  }
  if (error.kind === 'archive_moved' && error.new_url) {
    return { text: t('service_error.archive_moved_url', { new_url: error.new_url }) };
  }
  return { text: errorText(t, error) };
}
