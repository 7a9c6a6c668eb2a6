import { describe, expect, it } from 'vitest';
import type { ServiceError } from '../bridge/types';
import { normaliseError } from '../bridge/transport';
import { echo } from '../testing/echo';
import { errorNoticeText, errorText } from './errors';

describe('errorText', () => {
  it.each([
    [{ kind: 'server', code: 'invalid_credentials' }, 'server_error.invalid_credentials'],
    [{ kind: 'network' }, 'service_error.network'],
  ])('%j', (error, expected) => expect(errorText(echo, error)).toBe(expected));
});

describe('errorNoticeText', () => {
  const unknown = { kind: 'server', code: 'unknown' };
  it.each<[ServiceError, ReturnType<typeof errorNoticeText>]>([
    [{ ...unknown, message: 'Quota <b>x</b>', http_status: 502, raw_code: 'E1' }, { text: 'Quota <b>x</b>', detail: ' (HTTP 502 · E1)' }],
    [{ ...unknown, message: 'Busy' }, { text: 'Busy' }],
    [{ ...unknown, http_status: 502 }, { text: 'server_error.unknown_detail {"detail":"HTTP 502"}', diagnostics: true }],
    [{ ...unknown, raw_code: 'E9' }, { text: 'server_error.unknown_detail {"detail":"E9"}', diagnostics: true }],
    [{ ...unknown }, { text: 'server_error.unknown', diagnostics: true }],
    [{ kind: 'client_too_old', min_version: '2.0' }, { text: 'service_error.client_too_old_version {"min_version":"2.0"}' }],
    [{ kind: 'client_too_old', min_version: null }, { text: 'service_error.client_too_old' }],
    [{ kind: 'archive_moved', new_url: 'https://b' }, { text: 'service_error.archive_moved_url {"new_url":"https://b"}' }],
    [{ kind: 'archive_moved' }, { text: 'service_error.archive_moved' }],
    [{ kind: 'server', code: 'ip_not_allowed' }, { text: 'server_error.ip_not_allowed' }],
  ])('%j', (error, expected) => expect(errorNoticeText(echo, error)).toEqual(expected));
});

describe('normaliseError', () => {
  it.each([
    [{ kind: 'network' }, { kind: 'network' }],
    ['invalid args `url` for command `check_server`', { kind: 'internal' }],
    [{ message: 'x' }, { kind: 'internal' }],
    [{ kind: 7 }, { kind: 'internal' }],
    [null, { kind: 'internal' }],
    [new Error('boom'), { kind: 'internal' }],
  ])('%j', (rejection, expected) => expect(normaliseError(rejection)).toEqual(expected));
});
