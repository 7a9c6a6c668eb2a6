import { describe, expect, it } from 'vitest';
import type { Quota, StatusView } from '../bridge/types';
import { echo } from '../testing/echo';
import { quotaText, statusQuota, type QuotaText } from './quota';

const GiB = 1024 ** 3;
const base: Quota = { used: 1.5 * GiB, total: 10 * GiB, configured: true, unlimited: false };

describe('quotaText', () => {
  it.each<[Partial<Quota>, QuotaText]>([
    [{ configured: false }, { text: 'quota.not_configured' }],
    [{ unlimited: true }, { text: 'quota.unlimited {"used":"1.5 GB"}' }],
    [{ total: null }, { text: 'quota.unlimited {"used":"1.5 GB"}' }],
    [{}, { text: 'quota.of {"used":"1.5 GB","total":"10 GB"}', fill: 0.15, danger: false }],
    [{ scope: 'organization' }, { text: 'quota.of_organization {"used":"1.5 GB","total":"10 GB"}', fill: 0.15, danger: false }],
    [{ used: 9.8 * GiB }, { text: 'quota.of {"used":"9.8 GB","total":"10 GB"}', fill: 0.98, danger: true }],
    [{ used: 12 * GiB }, { text: 'quota.of {"used":"12 GB","total":"10 GB"}', fill: 1, danger: true }],
    [
      { files: GiB, versions: 0.25 * GiB },
      {
        text: 'quota.of {"used":"1.5 GB","total":"10 GB"}',
        fill: 0.15,
        danger: false,
        details: 'quota.details {"files":"1 GB","versions":"256 MB","trash":"0 B"}',
      },
    ],
  ])('%j', (change, expected) => {
    const shown = quotaText(echo, { ...base, ...change });
    expect({ ...shown, fill: shown.fill && Number(shown.fill.toFixed(2)) }).toEqual(expected);
  });
});

describe('statusQuota', () => {
  const status = (fields: Partial<StatusView>): StatusView => ({ state: { state: 'idle' }, paused: false, ...fields });
  it('prefers the account quota, then the plain figures', () => {
    expect(statusQuota(status({ account: { email: 'a', quota: base }, quota_used: 1 }))).toBe(base);
    expect(statusQuota(status({ quota_used: 5, quota_total: 9 }))).toEqual({ used: 5, total: 9, configured: true, unlimited: false });
    expect(statusQuota(status({ quota_used: null }))).toBeUndefined();
    expect(statusQuota(null)).toBeUndefined();
  });
});
