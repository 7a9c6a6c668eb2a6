import { useId } from 'react';
import { setLanguage } from '../bridge/commands';
import type { ServiceError } from '../bridge/types';
import { chooseLanguage, storedChoice, tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { GlobeIcon } from './icons';

type Props = { compact?: boolean; onError: (error: ServiceError) => void };

export function LanguageSelector({ compact = false, onError }: Props) {
  useLanguage();
  const id = useId();
  return (
    <div className={`language${compact ? ' compact' : ''}`}>
      <label htmlFor={id}>
        {compact ? <GlobeIcon size={16} /> : tr('settings.language')}
        {compact && <span className="visually-hidden">{tr('settings.language')}</span>}
      </label>
      <select
        id={id}
        value={storedChoice()}
        onChange={(event) => {
          const old = storedChoice();
          chooseLanguage(event.target.value);
          // Not saved: the page goes back to the language the rest of the program speaks.
          setLanguage(event.target.value).catch((rejection) => {
            chooseLanguage(old);
            onError(rejection as ServiceError);
          });
        }}
      >
        <option value="system">{tr('settings.language_system')}</option>
        <option value="it">{tr('settings.language_it')}</option>
        <option value="en">{tr('settings.language_en')}</option>
      </select>
    </div>
  );
}
