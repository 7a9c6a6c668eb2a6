import { describe, expect, it } from 'vitest';
import { clockTime } from './collation';

describe('clockTime', () => {
  // Local times, as the activity list shows them; seconds are dropped, not rounded.
  it.each([
    [9, 5, 59, '09:05'],
    [0, 0, 0, '00:00'],
    [12, 30, 0, '12:30'],
    [23, 59, 59, '23:59'],
  ])('%d h %d min %d s reads %s', (hours, minutes, seconds, expected) => {
    expect(clockTime(new Date(2026, 0, 5, hours, minutes, seconds).getTime())).toBe(expected);
  });
});
