import { useId } from 'react';
import { ErrorNotice } from '../components/ErrorNotice';
import { tr } from '../text/language';
import type { Flow } from './SetupFlow';
import { Name } from '../components/Name';

export function SummaryStep({ flow }: { flow: Flow }) {
  const id = useId();
  const tenant = flow.serverInfo?.tenant_name;
  return (
    <section className="form">
      <h1>{tr('setup.summary_title')}</h1>
      <p>{tr('setup.summary_intro')}</p>
      <dl className="summary">
        <dt>{tr('setup.summary_archive')}</dt>
        <dd>
          {tenant && <Name text={tenant} />}
          <small>
            <Name text={flow.signedAs.address} />
          </small>
        </dd>
        <dt>{tr('setup.summary_account')}</dt>
        <dd>
          <Name text={flow.signedAs.email} />
        </dd>
        <dt>{tr('setup.summary_folder')}</dt>
        <dd className="path">
          <Name text={flow.folder} />
        </dd>
      </dl>
      <p className="check">
        <input
          id={id}
          type="checkbox"
          checked={flow.autostart}
          onChange={(event) => flow.setAutostart(event.target.checked)}
        />
        <label htmlFor={id}>{tr('setup.autostart')}</label>
      </p>
      {flow.error && <ErrorNotice error={flow.error} />}
      <div className="actions end">
        <button type="button" onClick={() => flow.goTo('folder')}>
          {tr('common.back')}
        </button>
        <button type="button" className="primary" disabled={flow.busy} onClick={() => flow.start()}>
          {flow.busy ? tr('common.wait') : tr('setup.start')}
        </button>
      </div>
    </section>
  );
}
