import { useEffect, useState } from 'react';
import * as native from '../bridge/commands';
import type { UpdateStatus } from '../bridge/types';
import { TextDialog } from '../components/TextDialog';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { releaseNotes } from './release_notes';

export function DiagnosticsDialog({ onClose }: { onClose: () => void }) {
  const [text, setText] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  useEffect(() => {
    native.diagnostics().then(setText, () => setText(''));
  }, []);
  return (
    <TextDialog
      title={tr('about.diagnostics_title')}
      intro={tr('about.diagnostics_intro')}
      text={text}
      onClose={onClose}
      buttons={
        <>
          {saved && <span className="muted">{tr('settings.saved')}</span>}
          <button
            type="button"
            disabled={text === null}
            onClick={() => native.saveDiagnostics().then(setSaved, () => setSaved(false))}
          >
            {tr('about.diagnostics_save')}
          </button>
        </>
      }
    />
  );
}

export function NoticesDialog({ onClose }: { onClose: () => void }) {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    fetch(new URL('avvisi-terze-parti.txt', window.location.origin))
      .then((response) => {
        if (!response.ok) throw new Error(String(response.status));
        return response.text();
      })
      .then(setText, () => setFailed(true));
  }, []);
  return (
    <TextDialog
      title={tr('settings.third_party_title')}
      intro={tr('settings.third_party_intro')}
      text={text}
      error={failed ? tr('settings.third_party_error') : undefined}
      onClose={onClose}
    />
  );
}

export function ReleaseNotesDialog({ update, onClose }: { update: UpdateStatus; onClose: () => void }) {
  const lang = useLanguage();
  return (
    <TextDialog
      title={tr('about.whats_new')}
      intro={update.version ? tr('about.available', { version: update.version }) : undefined}
      text={releaseNotes(update.notes, lang) ?? tr('about.no_notes')}
      onClose={onClose}
    />
  );
}
