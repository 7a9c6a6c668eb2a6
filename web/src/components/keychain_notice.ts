import type { KeychainStatus, ServiceError } from '../bridge/types';

export type KeychainAction = 'create' | 'unlock' | 'retry';

export type KeychainSituation = {
  status: KeychainStatus;
  where: 'app' | 'login';
  // The service could not read the saved sign-in.
  unreadable: boolean;
  running: KeychainAction | null;
  // The answer of the last action; "failed" for a rejection.
  outcome: string | null;
};

export type KeychainShown = { lines: string[]; actions: KeychainAction[] };

// The text keys and buttons of the keychain notice, or null while it stays hidden.
export function keychainNotice({ status, where, unreadable, running, outcome }: KeychainSituation): KeychainShown | null {
  if (!unreadable && (status.state === 'ok' || status.saved || where === 'login')) return null;
  const plain = status.state === 'ok' || status.state === 'unknown';
  const lines = [plain ? (unreadable ? 'keychain.unreadable' : 'keychain.not_saved') : `keychain.${status.state}`];
  if (status.state !== 'ok' && where === 'app' && !unreadable) lines.push('keychain.session_only');
  if (running === 'create' || running === 'unlock') lines.push('keychain.waiting');
  if (outcome && outcome !== 'done') lines.push(`keychain.outcome.${outcome}`);
  const actions: KeychainAction[] = [];
  if (status.state === 'no_collection') actions.push('create');
  if (status.state === 'locked' || unreadable) actions.push('unlock');
  actions.push('retry');
  return { lines, actions };
}

// A start the keyring stopped is told by the keychain notice alone, which
// asks the keyring what is true now; a second notice would contradict it.
export const cardError = (error: ServiceError | null): ServiceError | null =>
  error?.kind === 'keychain_unavailable' ? null : error;
