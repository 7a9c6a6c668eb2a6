import { useCallback, useEffect, useState } from 'react';
import { keychainFix, keychainStatus } from '../bridge/commands';
import { followVisibility, intervalWhileShown, Reload } from '../bridge/reloads';
import { useStableState } from '../hooks/use_stable_state';
import type { KeychainStatus } from '../bridge/types';
import { tr } from '../text/language';
import { keychainNotice, type KeychainAction } from './keychain_notice';
import { Notice } from './Notice';

const kPollMs = 10_000;
const kLabels: Record<KeychainAction, string> = { create: 'keychain.create', unlock: 'keychain.unlock', retry: 'common.retry' };

export function KeychainNotice({ where, unreadable = false }: { where: 'app' | 'login'; unreadable?: boolean }) {
  const [status, setStatus] = useStableState<KeychainStatus | null>(null);
  const [running, setRunning] = useState<KeychainAction | null>(null);
  const [outcome, setOutcome] = useState<string | null>(null);

  const reload = useCallback(
    () =>
      keychainStatus()
        .then(setStatus)
        .catch(() => {}),
    [setStatus],
  );

  useEffect(() => {
    const poll = new Reload(reload);
    void poll.now();
    const stops = [followVisibility([poll]), intervalWhileShown(() => poll.soon(), kPollMs)];
    return () => {
      for (const stop of stops) stop();
    };
  }, [reload]);

  const shown = status && keychainNotice({ status, where, unreadable, running, outcome });
  if (!shown) return null;

  const fix = (action: KeychainAction) => {
    setRunning(action);
    keychainFix(action)
      .then(setOutcome)
      .catch(() => setOutcome('failed'))
      .finally(() => {
        setRunning(null);
        reload();
      });
  };
  return (
    <Notice>
      {shown.lines.map((key) => (
        <p key={key}>{tr(key)}</p>
      ))}
      <div className="actions">
        {shown.actions.map((action) => (
          <button key={action} type="button" disabled={running !== null} onClick={() => fix(action)}>
            {tr(kLabels[action])}
          </button>
        ))}
      </div>
    </Notice>
  );
}
