import { useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServiceError } from '../bridge/types';
import { LanguageSelector } from '../components/LanguageSelector';
import { applyTheme } from '../main/theme';
import { tr } from '../text/language';
import { useToggle } from './use_toggle';

const kThemes = ['system', 'light', 'dark'] as const;

type Props = { info: AppInfo; onChanged: () => void; onError: (error: ServiceError | null) => void };

export function GeneralTab({ info, onChanged, onError }: Props) {
  const [autostart, setAutostart] = useToggle(info.autostart === true, native.setAutostart, onError);
  const [theme, setTheme] = useState(typeof info.theme === 'string' ? info.theme : 'system');
  return (
    <section className="card">
      <h2>{tr('settings.general')}</h2>
      <label className="check">
        <input type="checkbox" checked={autostart} onChange={(event) => setAutostart(event.target.checked)} />
        <span>{tr('settings.autostart')}</span>
      </label>
      <LanguageSelector onError={onError} />
      <label className="field">
        <span>{tr('settings.theme')}</span>
        <select
          value={theme}
          onChange={(event) => {
            const next = event.target.value;
            setTheme(next);
            applyTheme(next);
            native.setTheme(next).then(onChanged, (rejection) => onError(rejection as ServiceError));
          }}
        >
          {kThemes.map((value) => (
            <option key={value} value={value}>
              {tr(`settings.theme_${value}`)}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
