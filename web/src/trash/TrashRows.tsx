import { memo, useState, useId } from 'react';
import type { TrashItem } from '../bridge/types';
import { FileIcon, FolderIcon } from '../components/icons';
import { tr } from '../text/language';
import { formatSize } from '../texts/sizes';
import { parentFolder } from './trash_results';
import { Name } from '../components/Name';
import { dateLocale } from '../texts/dates';
import { neutralised } from '../text/isolate';

const kRowPx = 68;
const kViewportPx = 408;
const kOverscan = 3;

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function deletedDate(text: string, lang: string): string {
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text;
  let format = dateFormats.get(lang);
  if (!format) {
    format = new Intl.DateTimeFormat(dateLocale(lang), { dateStyle: 'medium', timeStyle: 'short' });
    dateFormats.set(lang, format);
  }
  return format.format(at);
}

const Row = memo(function Row({
  item,
  index,
  total,
  selected,
  canRestore,
  busy,
  lang,
  onToggle,
  onRestore,
}: {
  item: TrashItem;
  index: number;
  total: number;
  selected: boolean;
  canRestore: boolean;
  busy: boolean;
  lang: string;
  onToggle: (id: string) => void;
  onRestore: (id: string) => void;
}) {
  const folder = parentFolder(item.original_path) ?? tr('trash.root');
  const size = formatSize(item.size, lang);
  const amount =
    item.kind === 'folder' && item.item_count != null ? tr('trash.folder_items', { count: item.item_count, size }) : size;
  const date = deletedDate(item.deleted_at, lang);
  const from = item.deleted_from;
  const id = useId();
  return (
    <li className="trash-row" style={{ top: index * kRowPx }} aria-setsize={total} aria-posinset={index + 1}>
      <input type="checkbox" aria-label={neutralised(item.name)} checked={selected} onChange={() => onToggle(item.id)} />
      {item.kind === 'folder' ? <FolderIcon size={20} /> : <FileIcon size={20} />}
      <div>
        <strong className="one-line" id={`${id}-name`} title={neutralised(item.name)}>
          <Name text={item.name} />
        </strong>
        <small className="muted one-line">
          {tr('trash.in_folder', { path: folder })} · {amount}
        </small>
        <small className="muted one-line">
          {from && from !== 'unknown'
            ? tr('trash.deleted', { date, from: tr(`trash.from.${from}`) })
            : tr('trash.deleted_on', { date })}
        </small>
      </div>
      {/* Named with its item: a list of buttons all called "restore" says nothing. */}
      <button
        type="button"
        id={`${id}-restore`}
        aria-labelledby={`${id}-restore ${id}-name`}
        disabled={busy || !canRestore}
        onClick={() => onRestore(item.id)}
      >
        {tr('trash.restore')}
      </button>
    </li>
  );
});

// Only the rows in sight are in the page, so a trash of thousands scrolls freely.
export function TrashRows(props: {
  items: TrashItem[];
  selected: Set<string>;
  canRestore: boolean;
  busy: boolean;
  lang: string;
  onToggle: (id: string) => void;
  onRestore: (id: string) => void;
}) {
  const [scrollTop, setScrollTop] = useState(0);
  const { items } = props;
  const first = Math.max(0, Math.floor(scrollTop / kRowPx) - kOverscan);
  const last = Math.min(items.length, Math.ceil((scrollTop + kViewportPx) / kRowPx) + kOverscan);
  return (
    <div
      className="trash-viewport"
      style={{ maxHeight: kViewportPx }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <ul className="trash-list" style={{ height: items.length * kRowPx }}>
        {items.slice(first, last).map((item, offset) => (
          <Row
            // By the item: a control keeps its item, and its focus, while the list scrolls.
            key={item.id}
            item={item}
            index={first + offset}
            total={items.length}
            selected={props.selected.has(item.id)}
            canRestore={props.canRestore}
            busy={props.busy}
            lang={props.lang}
            onToggle={props.onToggle}
            onRestore={props.onRestore}
          />
        ))}
      </ul>
    </div>
  );
}
