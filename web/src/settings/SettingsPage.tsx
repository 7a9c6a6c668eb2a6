import { useRef, useState, type ReactNode } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServiceError, StatusResponse } from '../bridge/types';
import { ErrorNotice } from '../components/ErrorNotice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { AccountTab } from './AccountTab';
import { GeneralTab } from './GeneralTab';
import { NetworkTab } from './NetworkTab';
import { NotificationsTab } from './NotificationsTab';
import { SyncTab } from './SyncTab';

const kTabs = ['general', 'account', 'sync', 'network', 'notifications', 'about'] as const;
type Tab = (typeof kTabs)[number];

export type SettingsProps = {
  info: AppInfo;
  status: StatusResponse | null;
  about: ReactNode;
  onChanged: () => void;
  onFolderChanged: () => void;
  onSignOut: () => void;
  onShowWelcome: () => void;
  onSelection: () => void;
};

function SupportCard({ onShowWelcome, onError }: { onShowWelcome: () => void; onError: (error: ServiceError | null) => void }) {
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const save = () => {
    setBusy(true);
    onError(null);
    native
      .saveLog()
      .then(setSaved, (rejection) => onError(rejection as ServiceError))
      .finally(() => setBusy(false));
  };
  return (
    <section className="card">
      <h2>{tr('settings.support_section')}</h2>
      <p className="muted">{tr('settings.save_log_note')}</p>
      <div className="actions">
        <button type="button" disabled={busy} onClick={save}>
          {tr('settings.save_log')}
        </button>
        {saved && <span className="muted">{tr('settings.saved')}</span>}
        <button type="button" onClick={onShowWelcome}>
          {tr('settings.show_welcome')}
        </button>
      </div>
    </section>
  );
}

export function SettingsPage(props: SettingsProps) {
  const lang = useLanguage();
  const [tab, setTab] = useState<Tab>('general');
  const [error, setError] = useState<ServiceError | null>(null);
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const status = props.status?.status ?? null;

  const move = (index: number) => {
    const next = (index + kTabs.length) % kTabs.length;
    setTab(kTabs[next]!);
    tabRefs.current[next]?.focus();
  };

  let panel;
  switch (tab) {
    case 'general':
      panel = <GeneralTab info={props.info} onChanged={props.onChanged} onError={setError} />;
      break;
    case 'account':
      panel = <AccountTab info={props.info} status={status} onSignOut={props.onSignOut} />;
      break;
    case 'sync':
      panel = <SyncTab info={props.info} status={status} onFolderChanged={props.onFolderChanged} onSelection={props.onSelection} onError={setError} />;
      break;
    case 'network':
      panel = <NetworkTab info={props.info} onChanged={props.onChanged} onError={setError} />;
      break;
    case 'notifications':
      panel = <NotificationsTab info={props.info} onChanged={props.onChanged} onError={setError} />;
      break;
    case 'about':
      panel = (
        <>
          {props.about}
          <SupportCard onShowWelcome={props.onShowWelcome} onError={setError} />
        </>
      );
      break;
  }

  return (
    // Rebuilt in a new language, so every text and local value follows it.
    <section className="page settings" key={lang}>
      <h1>{tr('settings.title')}</h1>
      {error && <ErrorNotice error={error} />}
      <div className="tabs" role="tablist" aria-label={tr('settings.title')}>
        {kTabs.map((id, index) => (
          <button
            key={id}
            ref={(element) => {
              tabRefs.current[index] = element;
            }}
            type="button"
            role="tab"
            id={`tab-${id}`}
            aria-selected={tab === id}
            aria-controls="settings-panel"
            tabIndex={tab === id ? 0 : -1}
            onClick={() => setTab(id)}
            onKeyDown={(event) => {
              if (event.key === 'ArrowRight') move(index + 1);
              else if (event.key === 'ArrowLeft') move(index - 1);
              else if (event.key === 'Home') move(0);
              else if (event.key === 'End') move(kTabs.length - 1);
            }}
          >
            {tr(`settings.tab_${id}`)}
          </button>
        ))}
      </div>
      <div id="settings-panel" role="tabpanel" aria-labelledby={`tab-${tab}`}>
        {panel}
      </div>
    </section>
  );
}
