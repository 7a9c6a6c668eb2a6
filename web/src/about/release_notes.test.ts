import { describe, expect, it } from 'vitest';
import { releaseNotes } from './release_notes';

describe('releaseNotes', () => {
  it.each<[Record<string, string> | null, string, string | null]>([
    [{ it: 'Novità', en: 'News' }, 'it', 'Novità'],
    [{ it: 'Novità', en: 'News' }, 'en', 'News'],
    [{ it: 'Novità' }, 'en', 'Novità'],
    [{ en: 'News' }, 'it', 'News'],
    [{ it: '', en: '' }, 'it', null],
    [null, 'it', null],
  ])('%j in %s', (notes, lang, expected) => {
    expect(releaseNotes(notes, lang)).toBe(expected);
  });
});
