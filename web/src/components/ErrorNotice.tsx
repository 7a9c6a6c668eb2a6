import type { ReactNode } from 'react';
import type { ServiceError } from '../bridge/types';
import { tr } from '../text/language';
import { errorNoticeText } from '../texts/errors';
import { Notice } from './Notice';

// Shows a command's error; server messages are text, never markup.
export function ErrorNotice({
  error,
  onDiagnostics,
  children,
}: {
  error: ServiceError;
  onDiagnostics?: () => void;
  children?: ReactNode;
}) {
  const shown = errorNoticeText(tr, error);
  return (
    <Notice tone="error">
      <p>
        {shown.text}
        {shown.detail && <small>{shown.detail}</small>}
      </p>
      {(children || (shown.diagnostics && onDiagnostics)) && (
        <div className="actions">
          {shown.diagnostics && onDiagnostics && (
            <button type="button" onClick={onDiagnostics}>
              {tr('about.diagnostics')}
            </button>
          )}
          {children}
        </div>
      )}
    </Notice>
  );
}
