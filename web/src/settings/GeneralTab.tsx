import { useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo } from '../bridge/types';
import { LanguageSelector } from '../components/LanguageSelector';
import { applyTheme } from '../main/theme';
import { tr } from '../text/language';
import { useToggle } from './use_toggle';

const kThemes = ['system', 'light', 'dark'] as const;

export function GeneralTab({ info, onChanged }: { info: AppInfo; onChanged: () => void }) {
  const [autostart, setAutostart] = useToggle(info.autostart === true, native.setAutostart);
  const [theme, setTheme] = useState(typeof info.theme === 'string' ? info.theme : 'system');
  return (
    <section className="card">
      <h2>{tr('settings.general')}</h2>
      <label className="check">
        <input type="checkbox" checked={autostart} onChange={(event) => setAutostart(event.target.checked)} />
        <span>{tr('settings.autostart')}</span>
      </label>
      <LanguageSelector />
      <label className="field">
        <span>{tr('settings.theme')}</span>
        <select
          value={theme}
          onChange={(event) => {
            const next = event.target.value;
            setTheme(next);
            applyTheme(next);
            native.setTheme(next).then(onChanged, () => {});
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
