import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import { followVisibility, intervalWhileShown, Reload } from '../bridge/reloads';
import { listen } from '../bridge/transport';
import type { AppInfo, Logged, MassChangeView, ServiceEvent, StatusResponse, UpdateStatus } from '../bridge/types';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { chooseLanguage, tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { SetupFlow, type Preset } from '../setup/SetupFlow';
import { MainLayout, type Section } from './MainLayout';
import { applyTheme } from './theme';
import { useStableState } from '../hooks/use_stable_state';

export type View = 'loading' | 'setup' | 'shell' | 'mass_change' | 'upload_guard';

const kPollMs = 10_000;

export function MainView() {
  useLanguage();
  const [info, setInfo] = useStableState<AppInfo | null>(null);
  const [view, setView] = useState<View>('loading');
  const [preset, setPreset] = useState<Preset>({});
  const [section, setSection] = useState<Section>('status');
  const [status, setStatus] = useStableState<StatusResponse | null>(null);
  const [progress, setProgress] = useStableState<ServiceEvent | null>(null);
  const [activity, setActivity] = useStableState<Logged[]>([]);
  const [attention, setAttention] = useStableState<Logged[]>([]);
  const [pending, setPending] = useStableState<MassChangeView[]>([]);
  const [update, setUpdate] = useStableState<UpdateStatus | null>(null);
  const [signOut, setSignOut] = useState<'closed' | 'open' | 'running'>('closed');
  const viewRef = useRef(view);
  viewRef.current = view;
  // The shell may ask for a screen before the start-up has chosen one.
  const askedRef = useRef<unknown>(undefined);

  const reloadStatus = useCallback(
    () => native.status().then(setStatus, () => setStatus(null)),
    [setStatus],
  );
  const reloadInfo = useCallback(
    () =>
      native.loadAppInfo().then((loaded) => {
        setInfo(loaded);
        applyTheme(loaded.theme);
        return loaded;
      }),
    [setInfo],
  );
  const reloadLists = useCallback(async () => {
    setActivity(await native.recentActivity().catch(() => []));
    setAttention(await native.attention().catch(() => []));
  }, [setActivity, setAttention]);
  const reloadUpdate = useCallback(
    () => native.updateStatus().then(setUpdate, () => setUpdate(null)),
    [setUpdate],
  );
  // What events and the poll ask for: one of each kind at a time, none while hidden.
  const reloads = useMemo(
    () => ({
      status: new Reload(reloadStatus),
      info: new Reload(reloadInfo),
      lists: new Reload(reloadLists),
      update: new Reload(reloadUpdate),
    }),
    [reloadStatus, reloadInfo, reloadLists, reloadUpdate],
  );
  const loadPending = useCallback(async () => {
    const list = await native.pendingMassChanges().catch(() => []);
    setPending(list);
    if (list.length > 0) setView('mass_change');
  }, [setPending]);
  const showUploadGuard = useCallback(
    () => reloadStatus().then(() => setView('upload_guard')),
    [reloadStatus],
  );
  const navigate = useCallback(
    (screen: unknown) => {
      if (screen === 'logout') {
        setView('shell');
        setSignOut('open');
      } else if (screen === 'settings') {
        setSection('settings');
        setView('shell');
      } else if (screen === 'mass_change') {
        loadPending();
      } else if (screen === 'upload_guard') {
        showUploadGuard();
      }
    },
    [loadPending, showUploadGuard],
  );

  useEffect(() => {
    let mounted = true;
    (async () => {
      const loaded = await reloadInfo().catch(() => null);
      if (!loaded || !mounted) return;
      chooseLanguage(loaded.language);
      const [answer] = await Promise.all([
        native.status().catch(() => null),
        reloadLists(),
        reloadUpdate(),
      ]);
      if (!mounted) return;
      setStatus(answer);
      const next = answer?.configured ? 'shell' : 'setup';
      // Ahead of the render: from here on a screen asked for is shown, not kept.
      viewRef.current = next;
      setView(next);
      if ((answer?.status?.pending_mass_changes ?? 0) > 0) await loadPending();
      const asked = askedRef.current;
      askedRef.current = undefined;
      if (mounted && next === 'shell' && asked !== undefined) navigate(asked);
    })();
    return () => {
      mounted = false;
    };
  }, [reloadInfo, reloadLists, reloadUpdate, loadPending, navigate, setStatus]);

  useEffect(() => {
    const stops = [
      listen('engine-event', (payload) => {
        const event = payload as ServiceEvent;
        if (event.type === 'progress') {
          setProgress(event);
          return;
        }
        if (event.type === 'state_changed') reloads.status.soon();
        if (event.type === 'mass_change_pending') {
          reloads.status.soon();
          loadPending();
        }
        if (event.type === 'upload_guard_triggered') showUploadGuard();
        reloads.lists.soon();
      }),
      listen('service-changed', () => {
        reloads.status.soon();
        reloads.info.soon();
        reloads.lists.soon();
      }),
      listen('navigate', (payload) => {
        if (viewRef.current === 'loading') askedRef.current = payload;
        else if (viewRef.current !== 'setup') navigate(payload);
      }),
      listen('update-available', () => reloads.update.soon()),
      listen('update-status', () => reloads.update.soon()),
      followVisibility(Object.values(reloads)),
      intervalWhileShown(() => reloads.status.soon(), kPollMs),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, [reloads, loadPending, showUploadGuard, navigate, setProgress]);

  const forgetAccount = useCallback(() => {
    setStatus(null);
    setActivity([]);
    setAttention([]);
  }, [setStatus, setActivity, setAttention]);

  const showSetup = useCallback((next: Preset) => {
    setPreset(next);
    setView('setup');
  }, []);

  // A remote wipe signs the computer out under the layout's feet.
  useEffect(() => {
    if (info?.wiped && view !== 'setup' && view !== 'loading') {
      forgetAccount();
      showSetup({ step: 'login' });
    }
  }, [info?.wiped, view, forgetAccount, showSetup]);

  // The sign-in starts from the info of the signed-out computer, not the old account's.
  const signedOut = useCallback(async () => {
    await reloadInfo().catch(() => {});
    forgetAccount();
    showSetup({});
  }, [reloadInfo, forgetAccount, showSetup]);

  if (!info || view === 'loading') return null;

  if (view === 'setup') {
    return (
      <SetupFlow
        info={info}
        preset={preset}
        onComplete={async () => {
          // Until read again the info may still say wiped, which would sign out again.
          await reloadInfo().catch(() => {});
          reloadStatus();
          setSection('status');
          setView('shell');
        }}
      />
    );
  }

  return (
    <>
      <MainLayout
        info={info}
        view={view}
        section={section}
        status={status}
        progress={progress}
        activity={activity}
        attention={attention}
        pending={pending}
        update={update}
        onSection={(next) => {
          setSection(next);
          setView('shell');
        }}
        onView={setView}
        onSignOut={() => setSignOut('open')}
        onSetup={showSetup}
        reloadStatus={reloadStatus}
        reloadInfo={() => reloadInfo().catch(() => {})}
        reloadLists={reloadLists}
        reloadUpdate={reloadUpdate}
        onPendingResolved={() => {
          setPending([]);
          reloadStatus();
          setView('shell');
        }}
        loadPending={loadPending}
        hideWelcome={signOut !== 'closed'}
      />
      {signOut !== 'closed' && (
        <ConfirmDialog
          danger
          title={tr('settings.logout_title')}
          text={tr('settings.logout_text')}
          confirm={tr('settings.logout_confirm')}
          busy={signOut === 'running'}
          onCancel={() => setSignOut('closed')}
          onConfirm={() => {
            if (signOut === 'running') return;
            setSignOut('running');
            native
              .logout()
              .catch(() => {})
              .then(signedOut)
              .finally(() => setSignOut('closed'));
          }}
        />
      )}
    </>
  );
}
