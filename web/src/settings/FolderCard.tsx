import { useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServiceError } from '../bridge/types';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { ErrorNotice } from '../components/ErrorNotice';
import { tr } from '../text/language';
import { Name } from '../components/Name';

type Asking = { path: string; owner: 'known' | 'unknown' } | null;

export function FolderCard({ info, onFolderChanged }: { info: AppInfo; onFolderChanged: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ServiceError | null>(null);
  const [asking, setAsking] = useState<Asking>(null);

  const choose = async () => {
    setBusy(true);
    setError(null);
    try {
      const path = await native.pickFolder().catch(() => null);
      if (!path || path === info.local_root) return;
      const known = await native.checkChangeFolder(path);
      setAsking({ path, owner: known ? 'known' : 'unknown' });
    } catch (rejection) {
      setError(rejection as ServiceError);
    } finally {
      setBusy(false);
    }
  };

  const change = async (path: string, confirmUnknownOwner: boolean) => {
    setBusy(true);
    setAsking(null);
    try {
      await native.changeFolder(path, confirmUnknownOwner);
      onFolderChanged();
    } catch (rejection) {
      const failure = rejection as ServiceError;
      if (failure.kind === 'folder_unknown_owner' && !confirmUnknownOwner) setAsking({ path, owner: 'unknown' });
      else setError(failure);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="card">
      <h2>{tr('settings.folder_section')}</h2>
      <p className="path">
        <Name text={info.local_root} />
      </p>
      <p className="muted">{tr('settings.folder_note')}</p>
      {error && <ErrorNotice error={error} />}
      <div className="actions">
        <button type="button" onClick={() => native.openFolder().catch(() => {})}>
          {tr('status.open_folder')}
        </button>
        <button type="button" disabled={busy} onClick={choose}>
          {tr('settings.folder_change')}
        </button>
      </div>
      {asking?.owner === 'known' && (
        <ConfirmDialog
          title={tr('settings.folder_change_title')}
          text={tr('settings.folder_change_text', { path: asking.path })}
          confirm={tr('settings.folder_change_confirm')}
          onCancel={() => setAsking(null)}
          onConfirm={() => change(asking.path, false)}
        />
      )}
      {asking?.owner === 'unknown' && (
        <ConfirmDialog
          danger
          title={tr('setup.folder_unknown_owner_title')}
          text={tr('setup.folder_unknown_owner_text', { path: asking.path })}
          confirm={tr('setup.folder_unknown_owner_confirm')}
          cancel={tr('setup.folder_choose_other')}
          onCancel={() => setAsking(null)}
          onConfirm={() => change(asking.path, true)}
        />
      )}
    </section>
  );
}
