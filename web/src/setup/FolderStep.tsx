import { ErrorNotice } from '../components/ErrorNotice';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import type { Flow } from './SetupFlow';
import { Name } from '../components/Name';

export function FolderStep({ flow }: { flow: Flow }) {
  const blocked = !flow.folder || flow.folderCheck === null || flow.folderCheck === 'refused';
  return (
    <section className="form">
      <h1>{tr('setup.folder_title')}</h1>
      <p>{tr('setup.folder_intro')}</p>
      <Notice tone="info">
        <span className="path">
          <Name text={flow.folder} />
        </span>
      </Notice>
      <p>
        <button type="button" onClick={flow.pick} disabled={flow.busy}>
          {tr('setup.folder_choose')}
        </button>
      </p>
      <small className="muted">{tr('setup.folder_note')}</small>
      {flow.folderCheck === 'unknown' && flow.folder !== flow.confirmedFolder && (
        <Notice>{tr('service_error.folder_unknown_owner')}</Notice>
      )}
      {flow.error && <ErrorNotice error={flow.error} />}
      <div className="actions end">
        <button type="button" className="primary" disabled={blocked || flow.busy} onClick={flow.continueFromFolder}>
          {tr('common.continue')}
        </button>
      </div>
    </section>
  );
}
