import { memo } from 'react';
import type { Logged } from '../bridge/types';
import { tr } from '../text/language';
import { clockTime } from '../texts/collation';
import { eventText } from '../texts/events';

const kShown = 50;

export const ActivityList = memo(function ActivityList({ entries, lang }: { entries: Logged[]; lang: string }) {
  const lines: { key: number; at: string; text: string }[] = [];
  for (const [index, entry] of entries.entries()) {
    if (lines.length === kShown) break;
    const text = eventText(tr, entry.event, lang);
    if (text === undefined) continue;
    lines.push({
      key: index,
      at: clockTime(entry.at),
      text: entry.count > 1 ? tr('status.activity_repeat', { text, count: entry.count }) : text,
    });
  }
  return (
    <section className="card">
      <h2>{tr('status.activity_title')}</h2>
      {lines.length === 0 ? (
        <p className="muted">{tr('status.no_activity')}</p>
      ) : (
        <ul className="activity">
          {lines.map((line) => (
            <li key={line.key}>
              <time>{line.at}</time>
              <span>{line.text}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});
