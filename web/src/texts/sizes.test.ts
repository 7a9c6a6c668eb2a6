import { describe, expect, it } from 'vitest';
import { formatSize, quotaSize } from './sizes';

const GiB = 1024 ** 3;

describe('quotaSize', () => {
  it.each([
    [0, 2, '0 B'],
    [0.5, 2, '0.5 B'],
    [1023, 2, '1023 B'],
    [1.5 * GiB, 2, '1.5 GB'],
    [1.234 * GiB, 2, '1.23 GB'],
    [1.5 * GiB, 0, '2 GB'],
    [10 * GiB, 0, '10 GB'],
    [12 * GiB, 2, '12 GB'],
    [12.7 * GiB, 2, '13 GB'],
    [1024 ** 5 * 3, 0, '3 PB'],
    [1024 ** 6, 0, '1024 PB'],
  ])('%d with %d decimals reads %s', (bytes, decimals, expected) => {
    expect(quotaSize(bytes, decimals)).toBe(expected);
  });
});

describe('formatSize', () => {
  it.each([
    [512, 'en', /^512\s?byte/],
    [1536, 'en', /^1\.5\s?kB$/],
    [1024 ** 2 * 3.25, 'en', /^3\.3\s?MB$/],
    [1024 ** 5, 'en', /^1,024\s?TB$/],
    [1536, 'it', /^1,5\s?kB$/],
  ])('%d in %s', (bytes, lang, pattern) => {
    expect(formatSize(bytes, lang)).toMatch(pattern);
  });
});
