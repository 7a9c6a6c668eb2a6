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

  it('reads the native catalogues', () => {
    expect(translate('en', 'common.step', { n: 1, total: 3 }, linux)).toBe('Step 1 of 3');
    expect(translate('it', 'app.name', {}, linux)).toBe('Corvessa');
    expect(Object.keys(catalogues.it).sort()).toEqual(Object.keys(catalogues.en).sort());
  });
});
