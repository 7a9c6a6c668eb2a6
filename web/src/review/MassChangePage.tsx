import { useEffect, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import type { MassChangeView } from '../bridge/types';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { sortTexts } from '../texts/collation';
import { PathList } from './PathList';
import { deletedFiles } from './review_lists';

const lastComponent = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? path;

export function MassChangePage({
  changes,
  accountKind,
  onBack,
  onResolved,
}: {
  changes: MassChangeView[];
  accountKind: string;
  onBack: () => void;
  onResolved: () => void;
}) {
  const lang = useLanguage();
  // The main view reloads the list while the page is open, so the change on
  // screen is followed by its id, never by its place in the list.
  const [decided, setDecided] = useState<ReadonlySet<string>>(new Set());
  const [shownId, setShownId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dontAsk, setDontAsk] = useState(false);
  const restoreRef = useRef<HTMLButtonElement>(null);
  const left = changes.filter((c) => !decided.has(c.id));
  const change = left.find((c) => c.id === shownId) ?? left[0];
  const total = decided.size + left.length;

  useEffect(() => {
    if (!change) {
      onResolved();
      return;
    }
    setShownId(change.id);
    setDontAsk(false);
    restoreRef.current?.focus();
  }, [change?.id]);
  if (!change) return null;

  const localDelete = change.kind === 'delete' && change.direction === 'upload';
  const shared = sortTexts(change.shared_folders ?? [], (path) => path, lang);
  const offerDontAsk = localDelete && accountKind === 'personal' && shared.length === 0;

  const decide = async (accept: boolean) => {
    setBusy(true);
    try {
      if (offerDontAsk && dontAsk) {
        const view = await native.getProtection();
        await native.setProtection(view.delete_threshold, false, view.exclusions);
      }
      await native.send({ command: 'resolve_mass_change', id: change.id, accept });
      setDecided((done) => new Set(done).add(change.id));
    } catch {
      // The page stays on the same change.
    } finally {
      setBusy(false);
    }
  };

  const heading = localDelete ? tr('mass_delete.title') : tr(`mass_change.title.${change.kind}`);
  const inSpace = change.space && <p>{tr('mass_change.in_space', { space: change.space })}</p>;

  return (
    <section className="page review">
      <div className="page-head">
        <button type="button" onClick={onBack}>
          {tr('common.back')}
        </button>
        <h1>
          {heading}
          {total > 1 && (
            <small className="muted"> {tr('mass_change.position', { n: decided.size + 1, total })}</small>
          )}
        </h1>
      </div>
      {localDelete ? (
        <>
          {shared.length > 0 && (
            <Notice>
              <p>
                {shared.length === 1
                  ? tr('mass_delete.shared_one', { name: lastComponent(shared[0]!) })
                  : tr('mass_delete.shared_many', { count: shared.length })}
              </p>
              {shared.length > 1 && <PathList paths={shared} />}
            </Notice>
          )}
          <DeletedFiles change={change} lang={lang} />
          {inSpace}
          {offerDontAsk && (
            <label className="check">
              <input type="checkbox" checked={dontAsk} disabled={busy} onChange={(event) => setDontAsk(event.target.checked)} />
              <span>{tr('mass_delete.dont_ask')}</span>
            </label>
          )}
          <div className="actions">
            <button type="button" disabled={busy} onClick={onBack}>
              {tr('mass_delete.later')}
            </button>
            <button type="button" ref={restoreRef} className="primary" disabled={busy} onClick={() => decide(false)}>
              {tr('mass_delete.restore')}
            </button>
            <button type="button" className="danger" disabled={busy} onClick={() => decide(true)}>
              {tr('mass_delete.delete_everywhere')}
            </button>
          </div>
          <p className="muted">
            <small>{tr('mass_delete.consequences')}</small>
          </p>
        </>
      ) : (
        <>
          <Notice>
            <p>{tr(`event.mass_change_pending.${change.kind}.${change.direction}`, { count: change.paths.length })}</p>
          </Notice>
          {inSpace}
          <section className="card">
            <h2>{tr('mass_change.items', { count: change.paths.length })}</h2>
            <PathList paths={sortTexts(change.paths, (path) => path, lang)} />
          </section>
          <p className="muted">{tr(`mass_change.reject_hint.${change.kind}.${change.direction}`)}</p>
          <div className="actions">
            <button type="button" ref={restoreRef} disabled={busy} onClick={() => decide(false)}>
              {tr('event.mass_change_pending.reject')}
            </button>
            <button
              type="button"
              className={change.kind === 'delete' ? 'danger' : 'primary'}
              disabled={busy}
              onClick={() => decide(true)}
            >
              {tr('event.mass_change_pending.confirm')}
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function DeletedFiles({ change, lang }: { change: MassChangeView; lang: string }) {
  const { shown, others } = deletedFiles(change.paths, lang);
  const count = shown.length + others;
  return (
    <>
      <Notice>
        <p>{change.whole_folder ? tr('mass_delete.whole_folder', { count }) : tr('mass_delete.question', { count })}</p>
      </Notice>
      <section className="card">
        <PathList paths={shown} />
        {others > 0 && <p className="muted">{tr('mass_delete.and_others', { count: others })}</p>}
      </section>
    </>
  );
}
