import { useEffect, useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, Logged, MassChangeView, ServiceEvent, StatusResponse, UpdateStatus } from '../bridge/types';
import { Footer } from '../components/Footer';
import type { Preset } from '../setup/SetupFlow';
import { tr } from '../text/language';
import { blockedReason } from './blocked';
import { BlockedPage } from './BlockedPage';
import type { View } from './MainView';
import { Sidebar } from './Sidebar';
import { StatusPage } from './StatusPage';
import { SelectionDialog } from '../selection/SelectionDialog';
import { MassChangePage } from '../review/MassChangePage';
import { UploadGuardPage } from '../review/UploadGuardPage';
import { AboutPage } from '../about/AboutPage';
import { SettingsPage } from '../settings/SettingsPage';
import { TrashPage } from '../trash/TrashPage';
import { WelcomeDialog } from './WelcomeDialog';

export type Section = 'status' | 'trash' | 'settings' | 'about';

export type LayoutProps = {
  info: AppInfo;
  view: View;
  section: Section;
  status: StatusResponse | null;
  progress: ServiceEvent | null;
  activity: Logged[];
  attention: Logged[];
  pending: MassChangeView[];
  update: UpdateStatus | null;
  onSection: (section: Section) => void;
  onView: (view: View) => void;
  onSignOut: () => void;
  onSetup: (preset: Preset) => void;
  reloadStatus: () => void;
  reloadInfo: () => void;
  reloadLists: () => void;
  reloadUpdate: () => void;
  onPendingResolved: () => void;
  loadPending: () => void;
  hideWelcome: boolean;
};

export function MainLayout(props: LayoutProps) {
  const { info, view, section, status } = props;
  const [welcomeClosed, setWelcomeClosed] = useState(false);
  const [welcomeAsked, setWelcomeAsked] = useState(false);
  const [selectionAsked, setSelectionAsked] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [installFailed, setInstallFailed] = useState(false);
  // What the last check answered, until the kept status is reloaded.
  const [checked, setChecked] = useState<UpdateStatus | null>(null);
  useEffect(() => setChecked(null), [props.update]);
  const update = checked ?? props.update;
  const updateVersion = update?.result === 'available' ? update.version : null;
  const capabilities = status?.status?.capabilities;
  const blocked = blockedReason(tr, status);

  const install = () => {
    setInstalling(true);
    setInstallFailed(false);
    native.installUpdate().catch(() => {
      setInstalling(false);
      setInstallFailed(true);
    });
  };
  const about = (embedded: boolean) => (
    <AboutPage
      info={info}
      update={update}
      installing={installing}
      installFailed={installFailed}
      onInstall={install}
      onCheck={() => {
        if (update) setChecked({ ...update, checking: true });
        native.checkUpdates().then(setChecked, () => {
          setChecked(null);
          props.reloadUpdate();
        });
      }}
      embedded={embedded}
    />
  );

  let content;
  if (view === 'upload_guard' && status?.status?.upload_guard) {
    content = (
      <UploadGuardPage
        guard={status.status.upload_guard}
        status={status.status}
        onClose={() => {
          props.reloadStatus();
          props.onView('shell');
        }}
      />
    );
  } else if (view === 'mass_change' && props.pending.length > 0) {
    content = (
      <MassChangePage
        changes={props.pending}
        accountKind={status?.status?.account_kind ?? 'unknown'}
        onBack={() => props.onView('shell')}
        onResolved={props.onPendingResolved}
      />
    );
  } else if (section === 'trash' && capabilities?.trash !== false) {
    content = <TrashPage spaces={status?.status?.workspaces?.spaces ?? []} />;
  } else if (section === 'settings') {
    content = (
      <SettingsPage
        info={info}
        status={status}
        about={about(true)}
        onChanged={props.reloadInfo}
        onFolderChanged={() => {
          props.reloadInfo();
          props.reloadLists();
          props.onSection('status');
        }}
        onSignOut={props.onSignOut}
        onShowWelcome={() => setWelcomeAsked(true)}
        onSelection={() => setSelectionAsked(true)}
      />
    );
  } else if (section === 'about') {
    content = about(false);
  } else if (blocked) {
    content = (
      <BlockedPage
        blocked={blocked}
        info={info}
        updateVersion={updateVersion}
        installing={installing}
        onInstall={install}
        onSetup={props.onSetup}
        onSection={props.onSection}
      />
    );
  } else {
    content = (
      <StatusPage
        info={info}
        response={status}
        progress={props.progress}
        activity={props.activity}
        attention={props.attention}
        updateVersion={updateVersion}
        onReview={props.loadPending}
        onUploadGuard={() => props.onView('upload_guard')}
        onAbout={() => props.onSection('about')}
      />
    );
  }

  const firstChoice = status?.status?.first_choice === true;
  const welcome =
    !props.hideWelcome && !firstChoice && (welcomeAsked || (!welcomeClosed && !info.welcome_shown && !!info.local_root));

  return (
    <div className="layout">
      <Sidebar
        info={info}
        status={status?.status ?? null}
        section={section}
        onSection={props.onSection}
        onSignOut={props.onSignOut}
      />
      <main className="content">
        {content}
        <Footer info={info} address={info.server_url} />
      </main>
      {(firstChoice || selectionAsked) && (
        <SelectionDialog
          firstChoice={firstChoice}
          onClose={() => {
            setSelectionAsked(false);
            props.reloadStatus();
          }}
        />
      )}
      {welcome && (
        <WelcomeDialog
          info={info}
          status={status?.status ?? null}
          onDone={() => {
            setWelcomeClosed(true);
            setWelcomeAsked(false);
            native
              .setWelcomeShown(true)
              .catch(() => {})
              .finally(props.reloadInfo);
          }}
        />
      )}
    </div>
  );
}
