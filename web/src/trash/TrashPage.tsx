import { useCallback, useEffect, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import type { ServiceError, TrashItem, WorkspaceView } from '../bridge/types';
import { ErrorNotice } from '../components/ErrorNotice';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { appendPage, leavingIds, restoreMessages, type ResultMessage } from './trash_results';
import { TrashRows } from './TrashRows';
import { neutralised } from '../text/isolate';

type Activity = 'loading' | 'loading_first' | 'restoring' | null;

const openWebTrash = () => native.openServerPage('trash').catch(() => {});

function LocalNote() {
  return (
    <section className="card">
      <p className="muted">{tr('trash.local_note')}</p>
    </section>
  );
}

export function TrashPage({ spaces }: { spaces: WorkspaceView[] }) {
  const lang = useLanguage();
  const [scope, setScope] = useState<string | null>(null);
  const [available, setAvailable] = useState<boolean | null>(null);
  const [items, setItems] = useState<TrashItem[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [activity, setActivity] = useState<Activity>(null);
  const [error, setError] = useState<ServiceError | null>(null);
  const [messages, setMessages] = useState<ResultMessage[]>([]);
  // Answers for a scope the user already left are dropped.
  const scopeRef = useRef(scope);
  scopeRef.current = scope;

  const load = useCallback(async (from: string | null, forScope: string | null) => {
    setActivity(from === null ? 'loading_first' : 'loading');
    setError(null);
    try {
      const page = await native.trashList(from, forScope);
      if (scopeRef.current !== forScope) return;
      if (from === null) {
        setItems(page.items);
        setSelected(new Set());
      } else {
        setItems((listed) => appendPage(listed, page.items));
      }
      setCursor(page.next_cursor);
      setHasMore(page.has_more && page.next_cursor !== null);
    } catch (rejection) {
      if (scopeRef.current !== forScope) return;
      const failure = rejection as ServiceError;
      if (failure.kind === 'server' && failure.code === 'feature_disabled') setAvailable(false);
      else setError(failure);
    } finally {
      if (scopeRef.current === forScope) setActivity(null);
    }
  }, []);

  useEffect(() => {
    setItems([]);
    setSelected(new Set());
    setMessages([]);
    setAvailable(null);
    native.trashAvailable(scope).then(
      (yes) => {
        if (scopeRef.current !== scope) return;
        setAvailable(yes);
        if (yes) load(null, scope);
      },
      () => scopeRef.current === scope && setAvailable(false),
    );
  }, [scope, load]);

  const restore = useCallback(
    async (ids: string[]) => {
      if (ids.length === 0) return;
      setActivity('restoring');
      setError(null);
      try {
        const results = await native.trashRestore(ids, scope);
        setMessages(restoreMessages(tr, results, items));
        const leaving = leavingIds(results);
        setItems((listed) => listed.filter((item) => !leaving.has(item.id)));
        setSelected((chosen) => new Set([...chosen].filter((id) => !leaving.has(id))));
        setActivity(null);
        if (results.some((r) => r.status === 'restored')) await load(null, scope);
      } catch (rejection) {
        const failure = rejection as ServiceError;
        if (failure.kind === 'server' && failure.code === 'feature_disabled') setAvailable(false);
        else setError(failure);
        setActivity(null);
      }
    },
    [scope, items, load],
  );

  const toggle = useCallback((id: string) => {
    setSelected((chosen) => {
      const next = new Set(chosen);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);
  const restoreOne = useCallback((id: string) => restore([id]), [restore]);

  const space = spaces.find((s) => s.id === scope);
  const canRestore = space ? space.can_restore : true;
  const busy = activity !== null;
  const allSelected = items.length > 0 && items.every((item) => selected.has(item.id));

  return (
    <section className="page trash">
      <h1>{tr('trash.title')}</h1>
      {spaces.length > 0 && (
        <label className="field">
          <span>{tr('trash.scope_label')}</span>
          <select value={scope ?? ''} disabled={busy} onChange={(event) => setScope(event.target.value || null)}>
            <option value="">{tr('status.perimeter_personal')}</option>
            {spaces.map((s) => (
              <option key={s.id} value={s.id}>
                {neutralised(s.name)}
              </option>
            ))}
          </select>
        </label>
      )}

      {available === false ? (
        <>
          <section className="card">
            <p>{tr('trash.intro')}</p>
            <p>{tr('trash.not_available')}</p>
            <button type="button" className="primary" onClick={openWebTrash}>
              {tr('trash.open_web')}
            </button>
          </section>
          <LocalNote />
        </>
      ) : (
        <>
          <section className="card">
            <p>{space ? tr('trash.intro_workspace', { space: space.name }) : tr('trash.intro_available')}</p>
            {!canRestore && <Notice>{tr('trash.role_no_restore', { space: space!.name })}</Notice>}
            <p className="muted">
              {tr('trash.permanent_note')}{' '}
              <button type="button" className="link" onClick={openWebTrash}>
                {tr('trash.open_web')}
              </button>
            </p>
          </section>

          {error && <ErrorNotice error={error} />}
          {messages.map((message, index) => (
            <Notice key={index} tone={message.tone}>
              <p>{message.text}</p>
            </Notice>
          ))}

          <section className="card">
            <div className="toolbar">
              <label className="check">
                <input
                  type="checkbox"
                  checked={allSelected}
                  disabled={items.length === 0 || busy}
                  onChange={() => setSelected(allSelected ? new Set() : new Set(items.map((item) => item.id)))}
                />
                <span>{tr('trash.select_all')}</span>
              </label>
              <button type="button" disabled={busy} onClick={() => load(null, scope)}>
                {tr('trash.refresh')}
              </button>
              <button
                type="button"
                className="primary"
                disabled={selected.size === 0 || busy || !canRestore}
                onClick={() => restore([...selected])}
              >
                {activity === 'restoring' ? tr('trash.restoring') : tr('trash.restore_selected', { count: selected.size })}
              </button>
            </div>
            {available === null || activity === 'loading_first' ? (
              <p className="muted">{tr('trash.loading')}</p>
            ) : items.length === 0 ? (
              <p className="muted">{tr('trash.empty')}</p>
            ) : (
              <TrashRows
                items={items}
                selected={selected}
                canRestore={canRestore}
                busy={busy}
                lang={lang}
                onToggle={toggle}
                onRestore={restoreOne}
              />
            )}
            {hasMore && (
              <button type="button" disabled={busy} onClick={() => load(cursor, scope)}>
                {activity === 'loading' ? tr('trash.loading') : tr('trash.load_more')}
              </button>
            )}
          </section>
          <LocalNote />
        </>
      )}
    </section>
  );
}
