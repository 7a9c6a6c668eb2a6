import { useCallback, useEffect, useState } from 'react';
import { keychainFix, keychainStatus } from '../bridge/commands';
import { useStableState } from '../hooks/use_stable_state';
import type { KeychainStatus } from '../bridge/types';
import { tr } from '../text/language';
import { Notice } from './Notice';

const kPollMs = 10_000;

export function KeychainNotice({ where, unreadable = false }: { where: 'app' | 'login'; unreadable?: boolean }) {
  const [state, setState] = useStableState<KeychainStatus | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<string | null>(null);

  const reload = useCallback(() => {
    keychainStatus()
      .then(setState)
      .catch(() => {});
  }, [setState]);

  useEffect(() => {
    reload();
    const timer = setInterval(reload, kPollMs);
    return () => clearInterval(timer);
  }, [reload]);

  if (!state) return null;
  if (!unreadable && (state.state === 'ok' || state.saved || where === 'login')) return null;

  const fix = (action: string) => {
    setRunning(action);
    keychainFix(action)
      .then((answer) => setOutcome(answer === 'done' ? null : answer))
      .catch(() => setOutcome('failed'))
      .finally(() => {
        setRunning(null);
        reload();
      });
  };
  const plain = state.state === 'ok' || state.state === 'unknown';
  const text = plain ? (unreadable ? 'keychain.unreadable' : 'keychain.not_saved') : `keychain.${state.state}`;
  return (
    <Notice>
      <p>{tr(text)}</p>
      {state.state !== 'ok' && where === 'app' && !unreadable && <p>{tr('keychain.session_only')}</p>}
      {(running === 'create' || running === 'unlock') && <p>{tr('keychain.waiting')}</p>}
      {outcome && <p>{tr(`keychain.outcome.${outcome}`)}</p>}
      <div className="actions">
        {state.state === 'no_collection' && (
          <button type="button" disabled={running !== null} onClick={() => fix('create')}>
            {tr('keychain.create')}
          </button>
        )}
        {(state.state === 'locked' || unreadable) && (
          <button type="button" disabled={running !== null} onClick={() => fix('unlock')}>
            {tr('keychain.unlock')}
          </button>
        )}
        <button type="button" disabled={running !== null} onClick={() => fix('retry')}>
          {tr('common.retry')}
        </button>
      </div>
    </Notice>
  );
}
