import { useId } from 'react';
import { setLanguage } from '../bridge/commands';
import { chooseLanguage, storedChoice, tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { GlobeIcon } from './icons';

export function LanguageSelector({ compact = false }: { compact?: boolean }) {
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
          chooseLanguage(event.target.value);
          setLanguage(event.target.value).catch(() => {});
        }}
      >
        <option value="system">{tr('settings.language_system')}</option>
        <option value="it">{tr('settings.language_it')}</option>
        <option value="en">{tr('settings.language_en')}</option>
      </select>
    </div>
  );
}
