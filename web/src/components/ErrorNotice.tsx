import { useState, type ReactNode } from 'react';
import { DiagnosticsDialog } from '../about/AboutDialogs';
import type { ServiceError } from '../bridge/types';
import { tr } from '../text/language';
import { errorNoticeText } from '../texts/errors';
import { Name } from './Name';
import { Notice } from './Notice';

// Shows a command's error; server messages are text, never markup. An error
// the server left unexplained offers the diagnostics for a support request.
export function ErrorNotice({ error, children }: { error: ServiceError; children?: ReactNode }) {
  const [diagnostics, setDiagnostics] = useState(false);
  const shown = errorNoticeText(tr, error);
  return (
    <>
      <Notice tone="error">
        <p>
          <Name text={shown.text} />
          {shown.detail && (
            <small>
              <Name text={shown.detail} />
            </small>
          )}
        </p>
        {(children || shown.diagnostics) && (
          <div className="actions">
            {shown.diagnostics && (
              <button type="button" onClick={() => setDiagnostics(true)}>
                {tr('about.diagnostics')}
              </button>
            )}
            {children}
          </div>
        )}
      </Notice>
      {diagnostics && <DiagnosticsDialog onClose={() => setDiagnostics(false)} />}
    </>
  );
}
