import { useCallback, useEffect, useMemo, useState } from 'react';
import symbol from '../assets/simbolo.svg';
import * as native from '../bridge/commands';
import { followVisibility, Reload } from '../bridge/reloads';
import { listen } from '../bridge/transport';
import type { AppInfo, Logged, StatusResponse } from '../bridge/types';
import { PauseIcon, SyncIcon } from '../components/icons';
import { PleskBackupNotice } from '../components/PleskBackupNotice';
import { StatusIcon } from '../components/StatusIcon';
import { WebLinks } from '../components/WebLinks';
import { useStableState } from '../hooks/use_stable_state';
import { applyTheme } from '../main/theme';
import { chooseLanguage, tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { shownLook, uploadsWaiting } from '../texts/states';
import { panelEntries, panelStatusLine, shareReviewShown, signedOut, statusTransfers } from './panel_lines';

const ignore = () => {};

// The tray panel: reloads when its window gains focus and on events, never polls.
export function PanelView() {
  const lang = useLanguage();
  const [info, setInfo] = useStableState<AppInfo | null>(null);
  const [status, setStatus] = useStableState<StatusResponse | null>(null);
  const [activity, setActivity] = useStableState<Logged[]>([]);
  const [transfers, setTransfers] = useStableState<number>(0);
  const [dismissedMs, setDismissedMs] = useState<number | null>(null);

  const loadInfo = useCallback(
    () =>
      native.loadAppInfo().then((loaded) => {
        setInfo(loaded);
        applyTheme(loaded.theme);
        chooseLanguage(loaded.language);
        const dismissed = loaded.share_review_dismissed_ms;
        setDismissedMs(typeof dismissed === 'number' ? dismissed : null);
      }),
    [setInfo],
  );
  const loadState = useCallback(async () => {
    const loaded = await native.status().catch(() => null);
    setStatus(loaded);
    setTransfers(statusTransfers(loaded));
    setActivity(await native.recentActivity().catch(() => []));
  }, [setStatus, setActivity, setTransfers]);
  // One of each kind at a time, none while hidden.
  const reloads = useMemo(() => [new Reload(loadInfo), new Reload(loadState)], [loadInfo, loadState]);

  useEffect(() => {
    const onEvent = () => {
      for (const reload of reloads) reload.soon();
    };
    const onFocus = () => {
      for (const reload of reloads) void reload.fresh();
    };
    for (const reload of reloads) void reload.now();
    window.addEventListener('focus', onFocus);
    const stops = [
      listen('engine-event', (payload) => {
        const event = payload as Record<string, unknown>;
        if (event.type === 'progress') {
          setTransfers(Number(event.pending_uploads ?? 0) + Number(event.pending_downloads ?? 0));
        } else {
          onEvent();
        }
      }),
      listen('service-changed', onEvent),
      followVisibility(reloads),
    ];
    return () => {
      window.removeEventListener('focus', onFocus);
      for (const stop of stops) stop();
    };
  }, [reloads, setTransfers]);

  if (!info) return null;
  const view = status?.status ?? null;
  const capabilities = view?.capabilities;
  const entries = panelEntries(tr, activity, lang);
  const line = panelStatusLine(tr, status, transfers, lang);
  const oldLinks = capabilities?.old_links ?? 0;
  const reviewLink = capabilities?.web_links?.find((link) => link.kind === 'shared_by_me');
  const paused = view?.paused ?? false;

  return (
    <main className="panel">
      <header className="panel-head">
        <img className="panel-logo" src={symbol} alt="" />
        <h1>{tr('app.name')}</h1>
        <button
          type="button"
          className="icon-button"
          aria-label={tr(paused ? 'panel.resume' : 'panel.pause')}
          title={tr(paused ? 'panel.resume' : 'panel.pause')}
          disabled={!view}
          onClick={() => native.send({ command: paused ? 'resume' : 'pause' }).catch(ignore)}
        >
          {paused ? <SyncIcon size={16} /> : <PauseIcon size={16} />}
        </button>
      </header>

      {entries.length === 0 ? (
        <p className="muted">{tr('panel.no_activity')}</p>
      ) : (
        <ul className="panel-activity">
          {entries.map((entry) => (
            <li key={entry.key}>
              <button
                type="button"
                disabled={!entry.path}
                title={entry.path ? tr('panel.reveal') : entry.text}
                onClick={() => entry.path && native.revealPath(entry.path).catch(ignore)}
              >
                <time>{entry.at}</time>
                <span className="one-line">{entry.text}</span>
              </button>
            </li>
          ))}
        </ul>
      )}

      {view?.plesk_backup?.ask_continue && <PleskBackupNotice />}

      {shareReviewShown(oldLinks, dismissedMs, Date.now()) && (
        <div className="notice notice-info panel-review" role="status">
          <p>{oldLinks === 1 ? tr('share_review.notice_one') : tr('share_review.notice', { count: oldLinks })}</p>
          <div className="actions">
            {reviewLink && (
              <button type="button" className="link" onClick={() => native.openWebLink(reviewLink.kind).catch(ignore)}>
                {tr('share_review.open')}
              </button>
            )}
            <button
              type="button"
              onClick={() => {
                setDismissedMs(Date.now());
                native.dismissShareReview().catch(ignore);
              }}
            >
              {tr('common.close')}
            </button>
          </div>
        </div>
      )}

      <WebLinks capabilities={capabilities} />

      <div className="actions panel-buttons">
        {signedOut(status) ? (
          // The main window shows the sign-in while no account is set.
          <button type="button" className="primary" onClick={() => native.openSettings().catch(ignore)}>
            {tr('setup.credentials_title')}
          </button>
        ) : (
          <>
            <button type="button" disabled={!view} onClick={() => native.openFolder().catch(ignore)}>
              {tr('panel.open_folder')}
            </button>
            <button type="button" disabled={!view} onClick={() => native.openWeb().catch(ignore)}>
              {tr('panel.open_site')}
            </button>
            <button type="button" onClick={() => native.openSettings().catch(ignore)}>
              {tr('tray.settings')}
            </button>
          </>
        )}
      </div>

      <footer className="panel-status">
        <StatusIcon look={shownLook(view, status?.error)} small />
        {line.screen ? (
          <button type="button" className="link one-line" onClick={() => native.openProtectionDialog(line.screen!).catch(ignore)}>
            {line.text}
          </button>
        ) : (
          <span className="one-line">{line.text}</span>
        )}
        {uploadsWaiting(view) && !paused && (
          <button
            type="button"
            className="icon-button"
            aria-label={tr('status.retry_uploads')}
            title={tr('status.retry_uploads')}
            onClick={() => native.send({ command: 'retry_uploads' }).catch(ignore)}
          >
            <SyncIcon size={16} />
          </button>
        )}
      </footer>
    </main>
  );
}
