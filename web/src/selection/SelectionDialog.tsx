import { useEffect, useId, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import type { SelectionFolder, SelectionView } from '../bridge/types';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { sizeText } from '../texts/selection_sizes';
import { formatSize } from '../texts/sizes';
import { confirmation, folderMap, isOnlineOnly, neededSpace, toggled, type Confirmation } from './selection_sums';

const kRefreshMs = 1_500;
const kIndentPx = 22;

type Choice = { start: Set<string>; now: Set<string> };

function Tag() {
  return <span className="tag">{tr('selection.online_only')}</span>;
}

export function SelectionDialog({ firstChoice, onClose }: { firstChoice: boolean; onClose: () => void }) {
  const lang = useLanguage();
  const titleId = useId();
  const [view, setView] = useState<SelectionView | null>(null);
  const [choice, setChoice] = useState<Choice | null>(null);
  const [spaces, setSpaces] = useState<Record<string, boolean>>({});
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [asking, setAsking] = useState<Confirmation | null>(null);
  const [busy, setBusy] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let open = true;
    const refresh = () =>
      native.selectionView().then(
        (next) => {
          if (!open) return;
          setView(next);
          if (!next.ready) return;
          // The user's choices are taken once; later views only refresh the rows.
          setChoice((current) => {
            if (current) return current;
            const initial = new Set(next.folders.filter((f) => f.online_only).map((f) => f.id));
            return { start: initial, now: new Set(initial) };
          });
          setSpaces((current) => {
            const added = next.spaces.filter((s) => !(s.id in current));
            if (added.length === 0) return current;
            return { ...current, ...Object.fromEntries(added.map((s) => [s.id, s.selected])) };
          });
        },
        () => {},
      );
    refresh();
    const timer = setInterval(refresh, kRefreshMs);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, []);
  useEffect(() => {
    if (asking) cancelRef.current?.focus();
  }, [asking]);

  const escape = (event: React.KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    if (asking) setAsking(null);
    else if (!firstChoice) onClose();
  };

  const apply = async (onlineOnly: string[], chosen: Record<string, boolean>) => {
    setBusy(true);
    try {
      await native.setSelection(onlineOnly, chosen);
      onClose();
    } catch {
      setAsking(null);
    } finally {
      setBusy(false);
    }
  };

  if (!view || !view.ready || !choice) {
    return (
      <div className="overlay" onKeyDown={escape}>
        <div className="dialog wide" role="dialog" aria-modal="true" aria-labelledby={titleId}>
          <h2 id={titleId}>{tr('selection.title')}</h2>
          <p className="muted">{tr('selection.loading')}</p>
          {!firstChoice && (
            <div className="actions end">
              <button type="button" onClick={onClose}>
                {tr('common.cancel')}
              </button>
            </div>
          )}
        </div>
      </div>
    );
  }

  const folders = folderMap(view);
  const children = new Map<string | null, SelectionFolder[]>();
  for (const folder of view.folders) {
    const parent = folder.parent !== null && folders.has(folder.parent) ? folder.parent : null;
    children.set(parent, [...(children.get(parent) ?? []), folder]);
  }
  const needed = neededSpace(view, choice.now, spaces);
  const showSpaces = view.workspaces_available && view.spaces.length > 0;

  const rows = (parent: string | null, depth: number): React.ReactNode[] =>
    (children.get(parent) ?? []).flatMap((folder) => {
      const online = isOnlineOnly(folder.id, choice.now, folders);
      const parentOnline = isOnlineOnly(folder.parent, choice.now, folders);
      const kids = children.get(folder.id) ?? [];
      const open = expanded.has(folder.id);
      const row = (
        <li key={folder.id} style={{ paddingLeft: depth * kIndentPx }}>
          {kids.length > 0 ? (
            <button
              type="button"
              className="icon-button expand"
              aria-expanded={open}
              aria-label={tr(open ? 'selection.collapse' : 'selection.expand', { name: folder.name })}
              onClick={() => {
                const next = new Set(expanded);
                if (!next.delete(folder.id)) next.add(folder.id);
                setExpanded(next);
              }}
            >
              {open ? '−' : '+'}
            </button>
          ) : (
            <span className="expand" />
          )}
          <label className="check">
            <input
              type="checkbox"
              checked={!online}
              disabled={busy || parentOnline}
              onChange={() => setChoice({ ...choice, now: toggled(folder.id, choice.now, folders) })}
            />
            <span className="one-line" title={folder.name}>
              {folder.name}
            </span>
          </label>
          {online && <Tag />}
          <small className="muted">{sizeText(tr, folder.size, folder.files, lang)}</small>
        </li>
      );
      return open ? [row, ...rows(folder.id, depth + 1)] : [row];
    });

  const confirm = () => {
    if (firstChoice) return apply([...choice.now], spaces);
    const sums = confirmation(view, choice.start, choice.now, spaces);
    if (sums.changed) setAsking(sums);
    else onClose();
  };

  return (
    <div className="overlay" onKeyDown={escape}>
      <div className="dialog wide selection" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{tr('selection.title')}</h2>
        <p>{tr(firstChoice ? 'selection.first_intro' : 'selection.intro')}</p>
        <ul className="tree">
          <li>
            <span className="expand" />
            <label className="check">
              <input type="checkbox" checked disabled />
              <span>{tr('selection.my_files')}</span>
            </label>
            <small className="muted">{sizeText(tr, view.total_size, view.total_files, lang)}</small>
          </li>
          {rows(null, 1)}
        </ul>
        {showSpaces && (
          <>
            <h3>{tr('selection.workspaces')}</h3>
            <ul className="tree">
              {view.spaces.map((space) => (
                <li key={space.id} style={{ paddingLeft: kIndentPx }}>
                  <label className="check">
                    <input
                      type="checkbox"
                      checked={spaces[space.id] ?? space.selected}
                      disabled={busy}
                      onChange={(event) => setSpaces({ ...spaces, [space.id]: event.target.checked })}
                    />
                    <span className="one-line">{space.name}</span>
                  </label>
                  {!(spaces[space.id] ?? space.selected) && <Tag />}
                  {space.freeing && <span className="tag">{tr('selection.freeing')}</span>}
                  <small className="muted">{sizeText(tr, space.size, space.files, lang)}</small>
                </li>
              ))}
            </ul>
          </>
        )}
        <p>
          {tr('selection.needed', { size: formatSize(needed.bytes, lang) })}
          {needed.incomplete && ` ${tr('selection.needed_unknown')}`}
          {view.free_disk != null && ` · ${tr('selection.free_disk', { size: formatSize(view.free_disk, lang) })}`}
        </p>
        {needed.short && <Notice tone="error">{tr('selection.not_enough')}</Notice>}
        <div className="actions end">
          {firstChoice ? (
            <button
              type="button"
              disabled={busy}
              onClick={() => apply([], Object.fromEntries(view.spaces.map((space) => [space.id, true])))}
            >
              {tr('selection.download_all')}
            </button>
          ) : (
            <button type="button" onClick={onClose}>
              {tr('common.cancel')}
            </button>
          )}
          <button type="button" className="primary" disabled={busy} onClick={confirm}>
            {tr('selection.ok')}
          </button>
        </div>
      </div>
      {asking && (
        <div className="overlay">
          <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={`${titleId}-confirm`}>
            <h2 id={`${titleId}-confirm`}>{tr('selection.confirm_title')}</h2>
            {asking.download > 0 && <p>{tr('selection.confirm_download', { size: formatSize(asking.download, lang) })}</p>}
            {asking.freed > 0 && <p>{tr('selection.confirm_free', { size: formatSize(asking.freed, lang) })}</p>}
            {asking.spacesOff && <p>{tr('selection.confirm_spaces')}</p>}
            {(asking.freed > 0 || asking.spacesOff) && <p>{tr('selection.confirm_kept')}</p>}
            <p className="muted">
              <small>{tr('selection.confirm_safe')}</small>
            </p>
            <div className="actions end">
              <button type="button" ref={cancelRef} onClick={() => setAsking(null)}>
                {tr('common.cancel')}
              </button>
              <button type="button" className="primary" disabled={busy} onClick={() => apply([...choice.now], spaces)}>
                {tr('selection.apply')}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
