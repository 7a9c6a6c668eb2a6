import { useEffect, useState } from 'react';
import * as native from '../bridge/commands';
import { intervalWhileShown } from '../bridge/reloads';
import type { AppInfo, Logged, PerimeterView, ServiceEvent, StatusResponse } from '../bridge/types';
import { ErrorNotice } from '../components/ErrorNotice';
import { KeychainNotice } from '../components/KeychainNotice';
import { cardError } from '../components/keychain_notice';
import { Notice } from '../components/Notice';
import { PleskBackupNotice } from '../components/PleskBackupNotice';
import { StatusIcon } from '../components/StatusIcon';
import { currentLanguage, tr } from '../text/language';
import { roleText } from '../texts/account';
import { statusQuota } from '../texts/quota';
import { QuotaShown } from '../components/QuotaShown';
import { formatSize } from '../texts/sizes';
import { serviceStateText, statusLook, uploadsWaiting } from '../texts/states';
import { ActivityList } from './ActivityList';
import { AttentionCard } from './AttentionCard';
import { retryWait } from './retry_time';
import { Name } from '../components/Name';

const ignore = () => {};

// The clock, re-read every second while a retry time is set.
function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    return intervalWhileShown(() => setNow(Date.now()), 1000);
  }, [active]);
  return now;
}

function perimeterName(perimeter: PerimeterView): string {
  if (perimeter.workspace_id) {
    return tr('account.group_role', {
      name: perimeter.name ?? '',
      role: roleText(tr, perimeter.role ?? '', perimeter.role_label),
    });
  }
  return perimeter.name || tr('status.perimeter_personal');
}

type Props = {
  info: AppInfo;
  response: StatusResponse | null;
  progress: ServiceEvent | null;
  activity: Logged[];
  attention: Logged[];
  updateVersion: string | null;
  onReview: () => void;
  onUploadGuard: () => void;
  onAbout: () => void;
};

function StatusCard({ response, progress }: Pick<Props, 'response' | 'progress'>) {
  const status = response?.status ?? null;
  const error = response?.error ?? null;
  const starting = !status && !error;
  const look = statusLook(status?.state, error);
  const shownError = cardError(error);
  const lang = currentLanguage();
  const retryAt = status?.next_retry_at_ms ?? null;
  const now = useNow(retryAt !== null && !status?.paused);
  const waiting = uploadsWaiting(status) && !status?.paused;
  const syncing = status?.state.state === 'syncing';
  // The last event is the freshest; before one arrives, the status's count.
  const p = (progress as Record<string, number> | null) ?? status?.progress ?? null;

  const title = status
    ? serviceStateText(tr, status.state)
    : tr(error ? 'main.not_running' : 'state.syncing');
  let subtitle: string;
  if (starting) subtitle = tr('status.subtitle.starting');
  else if (syncing && p) {
    subtitle = tr('status.pending', { uploads: p.pending_uploads, downloads: p.pending_downloads });
  } else {
    if (status?.state.state === 'keychain_unavailable') subtitle = tr('status.subtitle.keychain');
    else if (waiting) subtitle = tr('status.subtitle.uploads_waiting');
    else subtitle = tr(`status.subtitle.${look}`);
    if (retryAt !== null && !status?.paused) {
      const wait = retryWait(retryAt, now);
      subtitle += ` ${wait ? tr('status.retry_in', { time: wait }) : tr('status.retry_now')}`;
    }
  }
  const paused = status?.paused === true;
  const bar = syncing && p && p.bytes_total > 0 ? p.bytes_done / p.bytes_total : null;

  return (
    <section className="card status-card">
      <div className="status-head">
        <StatusIcon look={look} />
        <div>
          <h2>
            <Name text={title} />
          </h2>
          <p className="muted">
            <Name text={subtitle} />
          </p>
        </div>
      </div>
      <div className="actions">
        {waiting && (
          <button type="button" onClick={() => native.send({ command: 'retry_uploads' }).catch(ignore)}>
            {tr('status.retry_uploads')}
          </button>
        )}
        <button
          type="button"
          className={paused ? 'primary' : undefined}
          disabled={!status}
          onClick={() => native.send({ command: paused ? 'resume' : 'pause' }).catch(ignore)}
        >
          {tr(paused ? 'status.resume' : 'status.pause')}
        </button>
      </div>
      {bar !== null && p && (
        <div className="progress">
          <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(bar * 100)} aria-label={title}>
            <div style={{ width: `${Math.min(bar, 1) * 100}%` }} />
          </div>
          <small>
            {tr('status.progress', { done: formatSize(p.bytes_done, lang), total: formatSize(p.bytes_total, lang) })}
          </small>
        </div>
      )}
      {shownError && (
        <ErrorNotice error={shownError}>
          <button type="button" onClick={() => native.restartService().catch(ignore)}>
            {tr('common.retry')}
          </button>
        </ErrorNotice>
      )}
    </section>
  );
}

function Notices({ info, response, updateVersion, onReview, onUploadGuard, onAbout }: Props) {
  const status = response?.status ?? null;
  const error = response?.error ?? null;
  const lang = currentLanguage();
  const unreadable = status ? status.state.state === 'keychain_unavailable' : error?.kind === 'keychain_unavailable';
  const backup = status?.plesk_backup;
  const massPending = status?.pending_mass_changes ?? 0;
  const deletes = status?.pending_deletes ?? 0;
  return (
    <>
      {/* What waits for the user's decision comes first. */}
      {status?.upload_guard != null && (
        <Notice tone="error">
          <p>{tr('status.upload_guard')}</p>
          <button type="button" onClick={onUploadGuard}>
            {tr('status.review')}
          </button>
        </Notice>
      )}
      {massPending > 0 && (
        <Notice>
          <p>{deletes > 0 ? tr('status.deletes_pending', { count: deletes }) : tr('status.mass_pending')}</p>
          <button type="button" onClick={onReview}>
            {tr('status.review')}
          </button>
        </Notice>
      )}
      <KeychainNotice where="app" unreadable={unreadable} />
      {info.tray_available === false && <Notice tone="info">{tr('status.no_tray')}</Notice>}
      {status?.local_watch_limited && (
        <Notice tone="info">
          <p>{tr('status.watch_limited')}</p>
          <pre>
            <code>{tr('status.watch_limited_command')}</code>
          </pre>
          <p>{tr('status.watch_limited_after')}</p>
        </Notice>
      )}
      {backup?.ask_continue && <PleskBackupNotice />}
      {backup?.available && backup.selected && backup.no_space && (
        <Notice>
          {tr('status.plesk_backup_no_space', {
            required: formatSize(backup.no_space.required, lang),
            available: formatSize(backup.no_space.available, lang),
          })}
        </Notice>
      )}
      {updateVersion && (
        <Notice tone="info">
          <p>{tr('status.update_available', { version: updateVersion })}</p>
          <button type="button" onClick={onAbout}>
            {tr('status.update_details')}
          </button>
        </Notice>
      )}
    </>
  );
}

function FolderAndQuota({ info, response }: Pick<Props, 'info' | 'response'>) {
  const quota = statusQuota(response?.status);
  return (
    <div className="cards-row">
      <section className="card">
        <h2>{tr('status.folder_title')}</h2>
        <p className="path">
          <Name text={info.local_root} />
        </p>
        <div className="actions">
          <button type="button" onClick={() => native.openFolder().catch(ignore)}>
            {tr('status.open_folder')}
          </button>
          <button type="button" onClick={() => native.openWeb().catch(ignore)}>
            {tr('status.open_web')}
          </button>
        </div>
      </section>
      <section className="card">
        <h2>{tr('status.quota_title')}</h2>
        {quota ? (
          <QuotaShown quota={quota} />
        ) : (
          <p className="muted">{tr('status.quota_unknown')}</p>
        )}
      </section>
    </div>
  );
}

function Perimeters({ perimeters }: { perimeters: PerimeterView[] }) {
  if (perimeters.length <= 1) return null;
  return (
    <section className="card">
      <h2>{tr('status.perimeters_title')}</h2>
      <ul className="perimeters">
        {perimeters.map((perimeter) => {
          const name = perimeterName(perimeter);
          return (
            <li key={perimeter.perimeter}>
              <StatusIcon look={statusLook(perimeter.state, null)} small />
              <div>
                <Name text={name} />
                {perimeter.folder && perimeter.folder !== name && (
                  <small>
                    <Name text={perimeter.folder} />
                  </small>
                )}
              </div>
              <span className="muted">
                <Name text={serviceStateText(tr, perimeter.state)} />
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function StatusPage(props: Props) {
  const lang = currentLanguage();
  return (
    <section className="page" aria-labelledby="status-title">
      <h1 id="status-title">{tr('nav.status')}</h1>
      <StatusCard response={props.response} progress={props.progress} />
      <Notices {...props} />
      <FolderAndQuota info={props.info} response={props.response} />
      <Perimeters perimeters={props.response?.status?.perimeters ?? []} />
      <AttentionCard entries={props.attention} lang={lang} os={props.info.os} />
      <ActivityList entries={props.activity} lang={lang} />
    </section>
  );
}
