import { describe, expect, it } from 'vitest';
import { shareDate } from './dates';

describe('shareDate', () => {
  // Midday, so that no time zone moves the day.
  it.each([
    ['2026-01-05T12:00:00Z', 'it', '5 gennaio 2026'],
    ['2026-01-05T12:00:00Z', 'en', '5 January 2026'],
    ['2025-12-31T12:00:00Z', 'it', '31 dicembre 2025'],
    ['2025-08-01T12:00:00Z', 'en', '1 August 2025'],
    [null, 'it', null],
    ['', 'en', null],
    ['ieri', 'it', null],
  ])('%s in %s reads %s', (text, lang, expected) => {
    expect(shareDate(text, lang)).toBe(expected);
  });
});
