import { describe, expect, it } from 'vitest';
import type { Catalogue } from './catalogue';
import { catalogues } from './catalogue';
import { translate } from './translate';

const linux = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const sources: Record<'it' | 'en', Catalogue> = {
  it: { a: { only_it: 'solo {name}', both: 'entrambi' } },
  en: { a: { both: 'both', only_en: 'english {name}' } },
};

describe('translate', () => {
  it.each([
    ['it', 'a.both', {}, 'entrambi'],
    ['it', 'a.only_en', { name: 'x' }, 'english x'],
    ['en', 'a.only_it', {}, 'a.only_it'],
    ['it', 'a.missing', {}, 'a.missing'],
    ['it', 'a.only_it', {}, 'solo '],
    ['it', 'a.only_it', { name: 0 }, 'solo 0'],
    ['it', 'a', {}, 'a'],
  ] as const)('%s %s %j reads %j', (lang, key, args, expected) => {
    expect(translate(lang, key, args, linux, sources)).toBe(expected);
  });

  it.each([
    ['it', linux, 'portachiavi'],
    ['en', linux, 'keyring'],
    ['en', 'Mozilla/5.0 (Linux; Android 14)', 'keychain'],
    ['en', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'keychain'],
  ] as const)('{keychain} in %s on %s reads %s', (lang, agent, word) => {
    const sources = { it: { k: '{keychain}' }, en: { k: '{keychain}' } };
    expect(translate(lang, 'k', {}, agent, sources)).toBe(word);
  });

  it.each([
    ['it', 1, 'un file'],
    ['it', 2, '2 file'],
    ['it', 0, '0 file'],
    ['en', 1, '1 file'],
    ['en', 1.5, '1.5 files'],
    ['en', 3, '3 files'],
  ] as const)('a count of %s in %s reads %j', (lang, count, expected) => {
    const sources = { it: { k: { n: '{count} file', n_one: 'un file' } }, en: { k: { n: '{count} files', n_one: '{count} file' } } };
    expect(translate(lang, 'k.n', { count }, linux, sources)).toBe(expected);
  });

  it.each([
    ['en', 'mass_delete.and_others', '…and one more'],
    ['it', 'mass_delete.and_others', '…e un altro'],
    ['it', 'account.more_groups', 'A e un altro'],
    ['en', 'event.mass_change_pending.modify.upload', /^1 file was changed/],
    ['en', 'selection.size_files', '2 KB · 1 file'],
  ] as const)('%s %s counts one as one', (lang, key, expected) => {
    const text = translate(lang, key, { count: 1, first: 'A', size: '2 KB' }, linux);
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect(text).toMatch(expected);
  });

  it('reads the native catalogues', () => {
    expect(translate('en', 'common.step', { n: 1, total: 3 }, linux)).toBe('Step 1 of 3');
    expect(translate('it', 'app.name', {}, linux)).toBe('Corvessa');
    expect(Object.keys(catalogues.it).sort()).toEqual(Object.keys(catalogues.en).sort());
  });
});
