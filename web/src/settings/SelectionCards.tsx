import { useState } from 'react';
import * as native from '../bridge/commands';
import type { PleskBackupView, SharesView, WorkspacesView } from '../bridge/types';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { roleText } from '../texts/account';
import { shareDate } from '../texts/dates';
import { sizeText } from '../texts/selection_sizes';
import { formatSize } from '../texts/sizes';
import { useOverrides } from './use_overrides';
import { Name } from '../components/Name';

type Question = { title: string; text: string; confirm: string; then: () => void };

function useQuestion() {
  const [question, setQuestion] = useState<Question | null>(null);
  const dialog = question && (
    <ConfirmDialog
      danger
      title={question.title}
      text={question.text}
      confirm={question.confirm}
      onCancel={() => setQuestion(null)}
      onConfirm={() => {
        setQuestion(null);
        question.then();
      }}
    />
  );
  return { ask: setQuestion, dialog };
}

function LabelledPath({ label, path }: { label: string; path: string }) {
  return (
    <p className="muted">
      {label}:{' '}
      <span className="path">
        <Name text={path} />
      </span>
    </p>
  );
}

function OnlineOnlyTag() {
  return <span className="tag">{tr('selection.online_only')}</span>;
}

export function SpacesCard({ section }: { section: WorkspacesView }) {
  const spaces = section.spaces ?? [];
  const { shown, apply } = useOverrides(spaces);
  const { ask, dialog } = useQuestion();
  const archived = [...(section.archived ?? [])].reverse();
  const set = (id: string, next: boolean) => apply(id, next, () => native.setWorkspaceSelected(id, next));
  return (
    <section className="card">
      <h2>{tr('settings.workspaces_section')}</h2>
      {section.disabled && <Notice>{tr('settings.workspaces_disabled')}</Notice>}
      {section.available && <p>{tr('settings.workspaces_intro')}</p>}
      {section.folder_name && <LabelledPath label={tr('settings.workspaces_folder')} path={section.folder_name} />}
      {section.available && spaces.length === 0 && <p className="muted">{tr('settings.workspaces_none')}</p>}
      <ul className="choices">
        {spaces.map((space) => {
          const checked = shown(space.id, space.selected);
          return (
            <li key={space.id}>
              <label className="check">
                <input
                  type="checkbox"
                  checked={checked}
                  onChange={() => {
                    if (!checked) return set(space.id, true);
                    ask({
                      title: tr('settings.workspace_unselect_title', { name: space.name }),
                      text: tr('settings.workspace_unselect_text', { name: space.name, archive: section.archive_name ?? '' }),
                      confirm: tr('settings.workspace_unselect_confirm'),
                      then: () => set(space.id, false),
                    });
                  }}
                />
                <span className="one-line">
                  <Name text={space.name} /> · {roleText(tr, space.role, space.role_label)}
                </span>
                {!checked && <OnlineOnlyTag />}
              </label>
              {checked && space.folder && (
                <small className="muted path">
                  <Name text={space.folder} />
                </small>
              )}
            </li>
          );
        })}
      </ul>
      {archived.length > 0 && (
        <>
          <h3>{tr('settings.workspaces_archived_title')}</h3>
          <p className="muted">{tr('settings.workspaces_archived_note')}</p>
          <ul className="choices">
            {archived.map((space) => (
              <li key={`${space.id} ${space.at_ms}`}>
                <span>
                  <Name text={space.name} /> · {tr(`settings.workspace_archived_reason.${space.reason}`)}
                </span>
                <small className="muted path">
                  <Name text={space.path} />
                </small>
              </li>
            ))}
          </ul>
        </>
      )}
      {dialog}
    </section>
  );
}

export function SharesCard({ section }: { section: SharesView }) {
  const lang = useLanguage();
  const shares = section.shares ?? [];
  const { shown, apply } = useOverrides(shares);
  const { ask, dialog } = useQuestion();
  const set = (id: string, next: boolean) => apply(id, next, () => native.setShareSelected(id, next));
  return (
    <section className="card">
      <h2>{tr('settings.shares_section')}</h2>
      <p>{tr('settings.shares_intro')}</p>
      {section.folder_name && <LabelledPath label={tr('settings.shares_folder')} path={section.folder_name} />}
      {shares.length === 0 && <p className="muted">{tr('settings.shares_none')}</p>}
      <ul className="choices">
        {shares.map((share) => {
          const checked = shown(share.id, share.selected);
          const date = shareDate(share.shared_at, lang);
          return (
            <li key={share.id}>
              <label className="check">
                <input
                  type="checkbox"
                  checked={checked}
                  onChange={() => {
                    if (!checked) return set(share.id, true);
                    ask({
                      title: tr('settings.share_unselect_title', { name: share.name }),
                      text: tr('settings.share_unselect_text', { name: share.name }),
                      confirm: tr('settings.share_unselect_confirm'),
                      then: () => set(share.id, false),
                    });
                  }}
                />
                <span className="one-line">
                  <Name text={share.name} /> ·{' '}
                  {date
                    ? tr('settings.share_owner_date', { owner: share.owner, date })
                    : tr('settings.share_owner', { owner: share.owner })}
                  {share.edit && ` · ${tr('settings.share_can_edit')}`} · {sizeText(tr, share.size, share.files, lang)}
                </span>
              </label>
              {checked && share.folder && (
                <small className="muted path">
                  <Name text={share.folder} />
                </small>
              )}
            </li>
          );
        })}
      </ul>
      {section.aside_folder && <LabelledPath label={tr('settings.shares_aside')} path={section.aside_folder} />}
      <button type="button" className="link" onClick={() => native.openSharedGuide().catch(() => {})}>
        {tr('settings.shares_guide')}
      </button>
      {dialog}
    </section>
  );
}

export function BackupCard({ backup }: { backup: PleskBackupView }) {
  const lang = useLanguage();
  const { shown, apply } = useOverrides([{ id: 'backup', selected: backup.selected }]);
  const { ask, dialog } = useQuestion();
  const checked = shown('backup', backup.selected);
  const set = (next: boolean) => apply('backup', next, () => native.setPleskBackupSelected(next));
  return (
    <section className="card">
      <h2>{tr('settings.plesk_backup_section')}</h2>
      <p>{tr('settings.plesk_backup_intro')}</p>
      <label className="check">
        <input
          type="checkbox"
          checked={checked}
          onChange={() => {
            if (!checked) return set(true);
            ask({
              title: tr('settings.plesk_backup_unselect_title'),
              text: tr('settings.plesk_backup_unselect_text'),
              confirm: tr('settings.plesk_backup_unselect_confirm'),
              then: () => set(false),
            });
          }}
        />
        <span className="one-line">
          {backup.folder || tr('settings.plesk_backup_name')} ·{' '}
          {tr('settings.plesk_backup_size', { size: formatSize(backup.size ?? 0, lang), count: backup.files ?? 0 })}
        </span>
      </label>
      {checked && backup.no_space && (
        <Notice>
          {tr('settings.plesk_backup_no_space', {
            required: formatSize(backup.no_space.required, lang),
            available: formatSize(backup.no_space.available, lang),
          })}
        </Notice>
      )}
      {backup.aside_folder && <LabelledPath label={tr('settings.plesk_backup_aside')} path={backup.aside_folder} />}
      {dialog}
    </section>
  );
}
