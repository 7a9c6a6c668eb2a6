import { describe, expect, it } from 'vitest';
import { retryWait } from './retry_time';

describe('retryWait', () => {
  it.each([
    [75_000, '2 min'],
    [5_000, '5 s'],
    [4_001, '5 s'],
    [59_000, '59 s'],
    [59_500, '1 min'],
    [60_000, '1 min'],
    [60_001, '2 min'],
    [0, undefined],
    [-3_000, undefined],
  ])('%d ms away reads %s', (away, expected) => expect(retryWait(1_000_000 + away, 1_000_000)).toBe(expected));
});
