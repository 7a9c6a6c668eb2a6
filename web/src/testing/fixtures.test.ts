import { describe, expect, it } from 'vitest';
import { groupAttention } from '../texts/attention';
import { quotaText, statusQuota } from '../texts/quota';
import { echo } from './echo';
import { busyLists, running } from './fixtures';

// The browser tests' fixtures read as the unit tests expect.
describe('fixtures', () => {
  it('group a busy account into its four kinds', () => {
    const groups = groupAttention(busyLists(0, 500).attention, 'it');
    expect(groups.map((group) => [group.kind, group.items.length])).toEqual([
      ['infected', 125],
      ['retries_exhausted', 125],
      ['forbidden_char', 125],
      ['locked', 125],
    ]);
  });

  it('give a running account its quota', () => {
    const quota = statusQuota(running().status);
    expect(quotaText(echo, quota!).text).toBe('quota.of {"used":"1.5 GB","total":"10 GB"}');
  });
});
