import { memo, useState, useId } from 'react';
import { openWebFolder, send } from '../bridge/commands';
import type { Logged } from '../bridge/types';
import { FileIcon } from '../components/icons';
import { currentLanguage, tr } from '../text/language';
import { groupAttention, type AttentionGroup, type AttentionItem } from '../texts/attention';
import { itemErrorText, type ItemErrorCode } from '../texts/items';
import { Name } from '../components/Name';
import { neutralised } from '../text/isolate';

const kFolded = 3;

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

function hint(group: AttentionGroup, os: string): string {
  if (group.kind === 'name_too_long' && os === 'linux') return tr('attention.name_too_long.hint_linux');
  if (group.kind === 'other') {
    const error = (group.items[0]?.event as { error?: ItemErrorCode }).error;
    return error ? neutralised(capitalised(itemErrorText(tr, error, currentLanguage()))) : '';
  }
  return tr(`attention.${group.kind}.hint`);
}

function detail(item: AttentionItem): string | undefined {
  const e = item.event as Record<string, any>;
  if (e.issue?.code === 'forbidden_char' && e.issue.ch) return tr('attention.detail.forbidden_char', { ch: e.issue.ch });
  if (e.issue?.code === 'collision' && e.issue.other) return tr('attention.detail.collision', { other: e.issue.other });
  const error = e.error as ItemErrorCode | undefined;
  if (error?.source !== 'blocked') return undefined;
  if (error.family) return tr('attention.detail.family', { family: error.family });
  if (error.blocked_by) return tr('attention.detail.blocked_by', { blocked_by: error.blocked_by });
  if (error.message) return tr('item_error.blocked.server_message', { message: error.message });
  return undefined;
}

function Item({ item, openWeb }: { item: AttentionItem; openWeb: boolean }) {
  const cut = item.path.lastIndexOf('/');
  const name = item.path.slice(cut + 1);
  const folder = item.path.slice(0, Math.max(cut, 0));
  const shownDetail = detail(item);
  const e = item.event as Record<string, any>;
  const id = useId();
  return (
    <li className="attention-item">
      <FileIcon size={16} />
      <div>
        <span className="name" id={`${id}-name`} title={neutralised(item.path)}>
          <Name text={name} />
        </span>
        {folder && (
          <small className="folder">
            <Name text={folder} />
          </small>
        )}
        {shownDetail && <small className="detail">{shownDetail}</small>}
      </div>
      {openWeb && (
        <button
          type="button"
          className="link"
          id={`${id}-open`}
          aria-labelledby={`${id}-open ${id}-name`}
          onClick={() => openWebFolder(e.remote_parent_id ?? null, e.remote_parent_web_url ?? null).catch(() => {})}
        >
          {tr('attention.open_web')}
        </button>
      )}
    </li>
  );
}

function Group({ group, os }: { group: AttentionGroup; os: string }) {
  const [open, setOpen] = useState(false);
  const count = group.items.length;
  const shown = open ? group.items : group.items.slice(0, kFolded);
  return (
    <div className="attention-group">
      <h3>
        {count === 1
          ? tr(`attention.${group.kind}.title_one`)
          : tr(`attention.${group.kind}.title`, { count })}
      </h3>
      <p className="muted">{hint(group, os)}</p>
      {group.action === 'retry' && (
        <button type="button" onClick={() => send({ command: 'retry_failed_items' }).catch(() => {})}>
          {tr('status.retry_item')}
        </button>
      )}
      <ul>
        {shown.map((item, index) => (
          <Item key={`${item.path}:${index}`} item={item} openWeb={group.action === 'open_web'} />
        ))}
      </ul>
      {count > kFolded && (
        <button type="button" className="link" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? tr('attention.show_less') : tr('attention.show_all', { count })}
        </button>
      )}
    </div>
  );
}

export const AttentionCard = memo(function AttentionCard({
  entries,
  lang,
  os,
}: {
  entries: Logged[];
  lang: string;
  os: string;
}) {
  if (entries.length === 0) return null;
  return (
    <section className="card">
      <h2>{tr('status.attention_title')}</h2>
      {groupAttention(entries, lang).map((group) => (
        <Group key={group.key} group={group} os={os} />
      ))}
    </section>
  );
});
