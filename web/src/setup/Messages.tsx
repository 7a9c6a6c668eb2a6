import { openDownloadPage } from '../bridge/commands';
import { ErrorNotice } from '../components/ErrorNotice';
import { KeychainNotice } from '../components/KeychainNotice';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import type { Flow } from './SetupFlow';

// What the sign-in step has to say, most important first.
export function Messages({ flow }: { flow: Flow }) {
  const { error, validation } = flow;
  let message = null;
  if (error?.kind === 'client_too_old') {
    message = (
      <Notice tone="error">
        <p>{tr('setup.client_too_old', { min_version: error.min_version ?? '' })}</p>
        <button type="button" onClick={() => openDownloadPage().catch(() => {})}>
          {tr('setup.download')}
        </button>
      </Notice>
    );
  } else if (validation) {
    message = <Notice tone="error">{tr(`setup.${validation}`)}</Notice>;
  } else if (flow.legalShown) {
    message = (
      <Notice>
        <p>{tr('server_error.legal_acceptance_required')}</p>
        <p>{tr('blocked.legal_note')}</p>
        {flow.legalRetried && !flow.busy && <p>{tr('blocked.legal_still_required')}</p>}
        <div className="actions">
          <button type="button" className="primary" onClick={flow.openLegal}>
            {tr('blocked.legal_open')}
          </button>
          <button type="button" disabled={flow.busy} onClick={flow.retryLegal}>
            {tr('blocked.legal_retry')}
          </button>
        </div>
      </Notice>
    );
  } else if (error) {
    message = <ErrorNotice error={error} />;
  }
  return (
    <div className="messages">
      {flow.info.wiped && <Notice tone="info">{tr('setup.wiped')}</Notice>}
      <KeychainNotice where="login" />
      {message}
    </div>
  );
}
