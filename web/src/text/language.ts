import type { Lang } from './catalogue';
import { isolatedArgs } from './isolate';
import { translate, type TextArgs } from './translate';

export type LanguageChoice = Lang | 'system';

const kStorageKey = 'language';
const listeners = new Set<() => void>();

export function storedChoice(): LanguageChoice {
  const stored = localStorage.getItem(kStorageKey);
  return stored === 'it' || stored === 'en' ? stored : 'system';
}

export function systemLanguage(browserLanguage = navigator.language): Lang {
  return browserLanguage.toLowerCase().startsWith('it') ? 'it' : 'en';
}

export function currentLanguage(): Lang {
  const choice = storedChoice();
  return choice === 'system' ? systemLanguage() : choice;
}

export function tr(key: string, args?: TextArgs): string {
  return translate(currentLanguage(), key, isolatedArgs(args));
}

// Stores the choice and makes every text and the page title follow.
export function chooseLanguage(choice: string): void {
  if (choice === 'it' || choice === 'en') localStorage.setItem(kStorageKey, choice);
  else localStorage.removeItem(kStorageKey);
  document.title = tr('app.name');
  document.documentElement.lang = currentLanguage();
  for (const listener of [...listeners]) listener();
}

export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
