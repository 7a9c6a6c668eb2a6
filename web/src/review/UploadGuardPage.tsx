import { useState } from 'react';
import * as native from '../bridge/commands';
import type { StatusView, UploadGuardView } from '../bridge/types';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { PathList } from './PathList';
import { guardNotice, guardedFiles, restoreRow } from './review_lists';

export function UploadGuardPage({ guard, status, onClose }: { guard: UploadGuardView; status: StatusView; onClose: () => void }) {
  const lang = useLanguage();
  const [busy, setBusy] = useState(false);
  const personal = (status.capabilities?.kind ?? status.account_kind) === 'personal';
  const row = restoreRow(guard, status.capabilities?.restore_point === true);
  const { shown, others } = guardedFiles(guard, lang);
  const resume = () => {
    setBusy(true);
    native
      .send({ command: 'resolve_upload_guard', resume: true })
      .catch(() => {})
      .finally(() => {
        setBusy(false);
        onClose();
      });
  };
  return (
    <section className="page review">
      <div className="page-head">
        <button type="button" onClick={onClose}>
          {tr('common.back')}
        </button>
        <h1>{tr('upload_guard.title')}</h1>
      </div>
      <Notice tone="error">
        <p>{tr(guardNotice(guard))}</p>
      </Notice>
      {guard.reported && <p>{tr(personal ? 'upload_guard.reported_personal' : 'upload_guard.reported')}</p>}
      {row && (
        <div className="actions">
          <span>{tr(row === 'dated' ? 'upload_guard.restore_hint_dated' : 'upload_guard.restore_hint')}</span>
          <button type="button" onClick={() => native.openRestorePoint().catch(() => {})}>
            {tr(row === 'dated' ? 'upload_guard.open_restore' : 'upload_guard.open_site')}
          </button>
        </div>
      )}
      <section className="card">
        <PathList paths={shown} />
        {others > 0 && <p className="muted">{tr('mass_delete.and_others', { count: others })}</p>}
      </section>
      <div className="actions">
        <button type="button" className="primary" disabled={busy} onClick={onClose}>
          {tr('upload_guard.keep_paused')}
        </button>
        <button type="button" disabled={busy} onClick={resume}>
          {tr('upload_guard.resume')}
        </button>
      </div>
    </section>
  );
}
