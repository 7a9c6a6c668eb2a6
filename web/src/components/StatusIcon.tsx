import type { Look } from '../texts/states';
import { CheckIcon, OfflineIcon, PauseIcon, SyncIcon, WarningIcon } from './icons';

const kIcons = { idle: CheckIcon, syncing: SyncIcon, offline: OfflineIcon, paused: PauseIcon, error: WarningIcon };

export function StatusIcon({ look, small = false }: { look: Look; small?: boolean }) {
  const Icon = kIcons[look];
  return (
    <span className={`status-icon look-${look}${small ? ' small' : ''}`} aria-hidden="true">
      <Icon size={small ? 14 : 28} />
    </span>
  );
}
