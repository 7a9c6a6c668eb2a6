import { useState, type ReactNode } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo } from '../bridge/types';
import { KeychainNotice } from '../components/KeychainNotice';
import { StatusIcon } from '../components/StatusIcon';
import type { Preset } from '../setup/SetupFlow';
import { tr } from '../text/language';
import type { Blocked } from './blocked';
import { Name } from '../components/Name';
import type { Section } from './MainLayout';

const ignore = () => {};
const kRetryOnly = new Set(['not_enabled', 'server_error', 'sync_unavailable', 'organization_suspended', 'ip_not_allowed']);

type Props = {
  blocked: Blocked;
  info: AppInfo;
  updateVersion: string | null;
  installing: boolean;
  onInstall: () => void;
  onSetup: (preset: Preset) => void;
  onSection: (section: Section) => void;
};

function Button({ primary = false, ...rest }: { primary?: boolean; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return <button type="button" className={primary ? 'primary' : undefined} {...rest} />;
}

export function BlockedPage({ blocked, info, updateVersion, installing, onInstall, onSetup, onSection }: Props) {
  const [legalRetried, setLegalRetried] = useState(false);
  const { reason } = blocked;
  const restart = () => native.restartService().catch(ignore);
  const signIn = (address?: string) => onSetup(address ? { step: 'login', address } : { step: 'login' });
  const filesKept = <p>{tr('blocked.files_kept')}</p>;
  const retry = (primary = false) => (
    <Button primary={primary} onClick={restart}>
      {tr('common.retry')}
    </Button>
  );

  let texts: ReactNode = null;
  let buttons: ReactNode = null;
  switch (reason) {
    case 'client_too_old':
      texts = blocked.minVersion && (
        <p>{tr('blocked.client_too_old_version', { min_version: blocked.minVersion, version: info.version })}</p>
      );
      buttons = (
        <>
          {updateVersion && (
            <Button primary disabled={installing} onClick={onInstall}>
              {tr('main.update_install')}
            </Button>
          )}
          <Button primary={!updateVersion} onClick={() => native.openDownloadPage().catch(ignore)}>
            {tr('setup.download')}
          </Button>
        </>
      );
      break;
    case 'archive_moved':
      texts = (
        <>
          {blocked.newUrl ? (
            <p>
              {tr('blocked.archive_moved_text')} <strong>{blocked.newUrl}</strong>
            </p>
          ) : (
            <p>{tr('blocked.archive_moved_unknown')}</p>
          )}
          <p>{tr('blocked.archive_moved_note')}</p>
        </>
      );
      buttons = blocked.newUrl && (
        <Button primary onClick={() => signIn(blocked.newUrl)}>
          {tr('blocked.archive_moved_sign_in')}
        </Button>
      );
      break;
    case 'login_required':
      texts = (
        <>
          <KeychainNotice where="login" />
          {filesKept}
        </>
      );
      buttons = (
        <Button primary onClick={() => signIn()}>
          {tr('blocked.sign_in_again')}
        </Button>
      );
      break;
    case 'device_revoked':
    case 'two_factor_reauth_required':
      texts = filesKept;
      buttons = (
        <Button primary onClick={() => signIn()}>
          {tr('blocked.sign_in_again')}
        </Button>
      );
      break;
    case 'legal_acceptance_required':
      texts = (
        <>
          <p>{tr('blocked.legal_note')}</p>
          {legalRetried && <p>{tr('blocked.legal_still_required')}</p>}
          {filesKept}
        </>
      );
      buttons = (
        <>
          <Button primary onClick={() => native.openLegalAcceptance(null, blocked.legalUrl ?? null).catch(ignore)}>
            {tr('blocked.legal_open')}
          </Button>
          <Button
            onClick={() => {
              setLegalRetried(true);
              if (blocked.fromStart) restart();
              else native.send({ command: 'sync_now' }).catch(ignore);
            }}
          >
            {tr('blocked.legal_retry')}
          </Button>
        </>
      );
      break;
    case 'two_factor_setup_required':
      texts = filesKept;
      buttons = (
        <>
          <Button onClick={() => native.openAccountSettings().catch(ignore)}>{tr('blocked.open_account_settings')}</Button>
          {retry()}
        </>
      );
      break;
    case 'email_not_verified':
      texts = filesKept;
      buttons = (
        <>
          <Button onClick={() => native.openWeb().catch(ignore)}>{tr('blocked.confirm_email')}</Button>
          {retry()}
        </>
      );
      break;
    case 'local_root_unavailable':
      buttons = (
        <>
          {retry(true)}
          <Button onClick={() => onSection('settings')}>{tr('blocked.choose_folder')}</Button>
        </>
      );
      break;
    default:
      if (kRetryOnly.has(reason)) {
        texts = filesKept;
        buttons = retry(true);
      }
  }

  return (
    <section className="page" aria-labelledby="blocked-title">
      <h1>{tr('nav.status')}</h1>
      <section className="card status-card">
        <div className="status-head">
          <StatusIcon look={reason === 'legal_acceptance_required' ? 'paused' : 'error'} />
          <div>
            <h2 id="blocked-title">{tr(`blocked.${reason}`)}</h2>
            <p className="muted">
              <Name text={blocked.subtitle ?? tr(`state.stopped.${reason}`)} />
            </p>
          </div>
        </div>
        {texts}
        {buttons && <div className="actions">{buttons}</div>}
      </section>
    </section>
  );
}
