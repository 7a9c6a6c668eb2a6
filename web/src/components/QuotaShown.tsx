import type { Quota } from '../bridge/types';
import { tr } from '../text/language';
import { quotaText } from '../texts/quota';

export function QuotaShown({ quota }: { quota: Quota }) {
  const shown = quotaText(tr, quota);
  return (
    <>
      <p>{shown.text}</p>
      {shown.fill !== undefined && (
        <div className={`bar${shown.danger ? ' danger' : ''}`} aria-hidden="true">
          <div style={{ width: `${shown.fill * 100}%` }} />
        </div>
      )}
      {shown.details && <small className="muted">{shown.details}</small>}
    </>
  );
}
