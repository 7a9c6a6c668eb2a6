import { useSyncExternalStore } from 'react';
import { currentLanguage, subscribeLanguage } from './language';

// Re-renders the caller whenever the language in force changes.
export function useLanguage() {
  return useSyncExternalStore(subscribeLanguage, currentLanguage);
}
