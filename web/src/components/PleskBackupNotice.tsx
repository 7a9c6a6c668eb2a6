import { useState } from 'react';
import { pleskBackupChoice } from '../bridge/commands';
import { tr } from '../text/language';
import { Notice } from './Notice';

export function PleskBackupNotice() {
  const [chosen, setChosen] = useState(false);
  const choose = (keep: boolean) => {
    setChosen(true);
    pleskBackupChoice(keep).catch(() => setChosen(false));
  };
  return (
    <Notice>
      <p>{tr('status.plesk_backup_choice')}</p>
      <div className="actions">
        <button type="button" disabled={chosen} onClick={() => choose(true)}>
          {tr('status.plesk_backup_keep')}
        </button>
        <button type="button" disabled={chosen} onClick={() => choose(false)}>
          {tr('status.plesk_backup_stop')}
        </button>
      </div>
    </Notice>
  );
}
