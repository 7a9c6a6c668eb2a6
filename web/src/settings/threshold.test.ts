import { describe, expect, it } from 'vitest';
import { committedThreshold } from './threshold';

describe('committedThreshold', () => {
  const range = { threshold_min: 5, threshold_max: 500 };
  it.each<[string, number | null]>([
    ['2', 5],
    ['12.6', 13],
    ['12.4', 12],
    ['900', 500],
    ['-3', 5],
    [' 40 ', 40],
    ['', null],
    ['   ', null],
    ['dieci', null],
    ['1e9', 500],
  ])('%j', (text, expected) => {
    expect(committedThreshold(text, range)).toBe(expected);
  });
});
