import { useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServiceError } from '../bridge/types';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { dateLocale } from '../texts/dates';
import { useToggle } from './use_toggle';

const kKinds = ['shares', 'revoked', 'conflicts', 'errors'] as const;
type Kind = (typeof kKinds)[number];
const kHourMs = 3_600_000;

function tomorrowAtEight(now: Date): number {
  const at = new Date(now);
  at.setDate(at.getDate() + 1);
  at.setHours(8, 0, 0, 0);
  return at.getTime();
}

type Props = { info: AppInfo; onChanged: () => void; onError: (error: ServiceError | null) => void };

export function NotificationsTab({ info, onChanged, onError }: Props) {
  const lang = useLanguage();
  const failed = (rejection: unknown) => onError(rejection as ServiceError);
  const [enabled, setEnabled] = useToggle(
    info.notifications !== false,
    (next) => native.setNotifications(next).then(onChanged),
    onError,
  );
  const [prefs, setPrefs] = useState<Record<Kind, boolean>>(() => {
    const read = (kind: Kind) => info[`notify_${kind}`] !== false;
    return { shares: read('shares'), revoked: read('revoked'), conflicts: read('conflicts'), errors: read('errors') };
  });
  const snoozedAtStart = info.notify_snooze_until_ms;
  const [snoozed, setSnoozed] = useState<number | null>(typeof snoozedAtStart === 'number' ? snoozedAtStart : null);

  const changePref = (kind: Kind, value: boolean) => {
    const next = { ...prefs, [kind]: value };
    setPrefs(next);
    native.setNotifyPrefs(next.shares, next.revoked, next.conflicts, next.errors).then(onChanged, failed);
  };
  const snooze = (until: number | null) => {
    setSnoozed(until);
    native.snoozeNotifications(until).then(onChanged, failed);
  };
  const time = (ms: number) =>
    new Intl.DateTimeFormat(dateLocale(lang), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(ms);

  return (
    <section className="card">
      <h2>{tr('settings.notifications_section')}</h2>
      <label className="check">
        <input type="checkbox" checked={enabled} onChange={(event) => setEnabled(event.target.checked)} />
        <span>{tr('settings.notifications')}</span>
      </label>
      <ul className="choices indented">
        {kKinds.map((kind) => (
          <li key={kind}>
            <label className="check">
              <input
                type="checkbox"
                checked={prefs[kind]}
                disabled={!enabled}
                onChange={(event) => changePref(kind, event.target.checked)}
              />
              <span>{tr(`settings.notify_${kind}`)}</span>
            </label>
          </li>
        ))}
      </ul>
      <p className="muted">
        <small>{tr('settings.notify_security_note')}</small>
      </p>
      <button type="button" onClick={() => native.testNotification().catch(() => {})}>
        {tr('settings.notify_test')}
      </button>
      <h3>{tr('settings.snooze_title')}</h3>
      {snoozed !== null ? (
        <div className="actions">
          <span>{tr('settings.snoozed_until', { time: time(snoozed) })}</span>
          <button type="button" onClick={() => snooze(null)}>
            {tr('settings.snooze_cancel')}
          </button>
        </div>
      ) : (
        <div className="actions">
          <button type="button" onClick={() => snooze(Date.now() + kHourMs)}>
            {tr('settings.snooze_1h')}
          </button>
          <button type="button" onClick={() => snooze(Date.now() + 8 * kHourMs)}>
            {tr('settings.snooze_8h')}
          </button>
          <button type="button" onClick={() => snooze(tomorrowAtEight(new Date()))}>
            {tr('settings.snooze_tomorrow')}
          </button>
        </div>
      )}
    </section>
  );
}
