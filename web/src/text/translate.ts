import { catalogues, lookup, type Catalogue, type Lang } from './catalogue';

export type TextArgs = Record<string, string | number | null | undefined>;

// What the system's secret store is called where the page runs.
export function keychainWord(lang: Lang, userAgent: string): string {
  if (lang === 'it') return 'portachiavi';
  return /Linux/.test(userAgent) && !/Android/.test(userAgent) ? 'keyring' : 'keychain';
}

const kPlurals = { it: new Intl.PluralRules('it'), en: new Intl.PluralRules('en') };

// A text counting one thing has its own form beside the general one, under
// the same key with "_one" after it.
function pluralKey(lang: Lang, key: string, count: unknown, sources: Record<Lang, Catalogue>): string {
  if (typeof count !== 'number' || kPlurals[lang].select(count) !== 'one') return key;
  return lookup(sources[lang], `${key}_one`) !== undefined ? `${key}_one` : key;
}

export function translate(
  lang: Lang,
  key: string,
  args: TextArgs = {},
  userAgent = navigator.userAgent,
  sources: Record<Lang, Catalogue> = catalogues,
): string {
  const text = lookup(sources[lang], pluralKey(lang, key, args.count, sources)) ?? lookup(sources.en, key) ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name: string) => {
    const value = args[name];
    if (value !== undefined && value !== null) return String(value);
    return name === 'keychain' ? keychainWord(lang, userAgent) : '';
  });
}
