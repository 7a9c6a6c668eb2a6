import { useEffect, useId, useMemo, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import { intervalWhileShown } from '../bridge/reloads';
import type { SelectionView, ServiceError } from '../bridge/types';
import { ErrorNotice } from '../components/ErrorNotice';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { sizeText } from '../texts/selection_sizes';
import { formatSize } from '../texts/sizes';
import { FolderTree, sameView, shownRows } from './folder_tree';
import { confirmation, isOnlineOnly, neededSpace, toggled, type Confirmation } from './selection_sums';
import { Name } from '../components/Name';
import { Modal } from '../components/Modal';
import { neutralised } from '../text/isolate';

const kRefreshMs = 1_500;
const kIndentPx = 22;
// Rows have one height, so only those in sight (and a few around) are made.
const kRowPx = 36;
const kWindowRows = 12;
const kOverscanRows = 8;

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
  // A choice not taken is said so: the dialog stays with the choice as made.
  const [failure, setFailure] = useState<ServiceError | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const tree = useMemo(() => (view ? new FolderTree(view.folders) : null), [view]);

  useEffect(() => {
    let open = true;
    const refresh = () =>
      native.selectionView().then(
        (next) => {
          if (!open) return;
          setView((current) => (current && sameView(current, next) ? current : next));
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
    const stop = intervalWhileShown(refresh, kRefreshMs);
    return () => {
      open = false;
      stop();
    };
  }, []);
  useEffect(() => {
    if (asking) cancelRef.current?.focus();
  }, [asking]);

  const apply = async (onlineOnly: string[], chosen: Record<string, boolean>) => {
    setBusy(true);
    setFailure(null);
    try {
      await native.setSelection(onlineOnly, chosen);
      onClose();
    } catch (rejection) {
      setAsking(null);
      setFailure(rejection as ServiceError);
    } finally {
      setBusy(false);
    }
  };

  // The first choice cannot be put off.
  const onEscape = firstChoice ? undefined : onClose;
  if (!view || !tree || !view.ready || !choice) {
    return (
      <Modal key="loading" labelledBy={titleId} className="wide" onEscape={onEscape}>
        <h2 id={titleId}>{tr('selection.title')}</h2>
        <p className="muted">{tr('selection.loading')}</p>
        {!firstChoice && (
          <div className="actions end">
            <button type="button" onClick={onClose}>
              {tr('common.cancel')}
            </button>
          </div>
        )}
      </Modal>
    );
  }

  const needed = neededSpace(view, choice.now, spaces, tree);
  const showSpaces = view.workspaces_available && view.spaces.length > 0;

  const confirm = () => {
    if (firstChoice) return apply([...choice.now], spaces);
    const sums = confirmation(view, choice.start, choice.now, spaces);
    if (sums.changed) setAsking(sums);
    else onClose();
  };

  return (
    <Modal key="ready" labelledBy={titleId} className="wide selection" onEscape={onEscape}>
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
      </ul>
      <FolderRows
        tree={tree}
        expanded={expanded}
        onlineOnly={choice.now}
        busy={busy}
        lang={lang}
        onExpand={(id) => {
          const next = new Set(expanded);
          if (!next.delete(id)) next.add(id);
          setExpanded(next);
        }}
        onToggle={(id) => setChoice({ ...choice, now: toggled(id, choice.now, tree) })}
      />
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
                  <span className="one-line">
                    <Name text={space.name} />
                  </span>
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
      {failure && <ErrorNotice error={failure} />}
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
      {asking && (
        <Modal labelledBy={`${titleId}-confirm`} onEscape={() => setAsking(null)}>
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
        </Modal>
      )}
    </Modal>
  );
}

type RowsProps = {
  tree: FolderTree;
  expanded: ReadonlySet<string>;
  onlineOnly: ReadonlySet<string>;
  busy: boolean;
  lang: string;
  onExpand: (id: string) => void;
  onToggle: (id: string) => void;
};

// The folders below "my files", made only where the list is scrolled to.
function FolderRows({ tree, expanded, onlineOnly, busy, lang, onExpand, onToggle }: RowsProps) {
  const [top, setTop] = useState(0);
  const [focusRow, setFocusRow] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => shownRows(tree, expanded), [tree, expanded]);
  const first = Math.max(0, Math.floor(top / kRowPx) - kOverscanRows);
  const last = Math.min(rows.length, Math.ceil(top / kRowPx) + kWindowRows + kOverscanRows);

  useEffect(() => {
    if (focusRow === null) return;
    box.current?.querySelector<HTMLInputElement>(`[data-row="${focusRow}"] input`)?.focus();
    setFocusRow(null);
  }, [focusRow, first]);

  // Up and down walk the rows, also to those not made yet.
  const walk = (event: React.KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const at = Number((event.target as HTMLElement).closest('[data-row]')?.getAttribute('data-row'));
    if (Number.isNaN(at)) return;
    const next = Math.min(rows.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
    event.preventDefault();
    const element = box.current!;
    if (next * kRowPx < element.scrollTop) element.scrollTop = next * kRowPx;
    else if ((next + 1) * kRowPx > element.scrollTop + element.clientHeight) element.scrollTop = (next + 1) * kRowPx - element.clientHeight;
    setTop(element.scrollTop);
    setFocusRow(next);
  };

  return (
    <div className="tree-window" ref={box} style={{ maxHeight: kWindowRows * kRowPx }} onScroll={(event) => setTop(event.currentTarget.scrollTop)} onKeyDown={walk}>
      <ul className="tree" style={{ paddingTop: first * kRowPx, paddingBottom: (rows.length - last) * kRowPx }}>
        {Array.from({ length: last - first }, (_, i) => {
          const folder = tree.list[rows.at[first + i]!]!;
          const depth = rows.depth[first + i]!;
          const online = isOnlineOnly(folder.id, onlineOnly, tree);
          const parentOnline = isOnlineOnly(folder.parent, onlineOnly, tree);
          const open = expanded.has(folder.id);
          return (
            <li key={folder.id} data-row={first + i} style={{ paddingLeft: depth * kIndentPx, height: kRowPx }}>
              {tree.hasChildren(folder.id) ? (
                <button
                  type="button"
                  className="icon-button expand"
                  aria-expanded={open}
                  aria-label={tr(open ? 'selection.collapse' : 'selection.expand', { name: folder.name })}
                  onClick={() => onExpand(folder.id)}
                >
                  {open ? '−' : '+'}
                </button>
              ) : (
                <span className="expand" />
              )}
              <label className="check">
                <input type="checkbox" checked={!online} disabled={busy || parentOnline} onChange={() => onToggle(folder.id)} />
                <span className="one-line" title={neutralised(folder.name)}>
                  <Name text={folder.name} />
                </span>
              </label>
              {online && <Tag />}
              <small className="muted">{sizeText(tr, folder.size, folder.files, lang)}</small>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
