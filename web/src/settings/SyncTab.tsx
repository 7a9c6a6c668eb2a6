import type { AppInfo, ServiceError, StatusView } from '../bridge/types';
import { tr } from '../text/language';
import { FolderCard } from './FolderCard';
import { ProtectionSection } from './ProtectionSection';
import { BackupCard, SharesCard, SpacesCard } from './SelectionCards';

export function SyncTab({
  info,
  status,
  onFolderChanged,
  onSelection,
  onError,
}: {
  info: AppInfo;
  status: StatusView | null;
  onFolderChanged: () => void;
  onSelection: () => void;
  onError: (error: ServiceError | null) => void;
}) {
  const spaces = status?.workspaces;
  const showSpaces = spaces && (spaces.available || spaces.disabled || (spaces.archived ?? []).length > 0);
  return (
    <>
      <FolderCard info={info} onFolderChanged={onFolderChanged} />
      <section className="card">
        <h2>{tr('settings.selective_section')}</h2>
        <p>{tr('settings.selective_intro')}</p>
        <button type="button" disabled={!status} onClick={onSelection}>
          {tr('settings.selective_button')}
        </button>
      </section>
      {showSpaces && <SpacesCard section={spaces} />}
      {status?.shares?.available && <SharesCard section={status.shares} />}
      {status?.plesk_backup?.available && <BackupCard backup={status.plesk_backup} />}
      <section className="card">
        <h2>{tr('settings.sync_section')}</h2>
        <ProtectionSection accountKind={status?.account_kind ?? 'unknown'} onError={onError} />
      </section>
    </>
  );
}

