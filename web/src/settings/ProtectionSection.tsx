import { useEffect, useId, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import type { ProtectionView, ServiceError } from '../bridge/types';
import { tr } from '../text/language';
import { committedThreshold } from './threshold';

type Change = Partial<Pick<ProtectionView, 'delete_threshold' | 'confirm_deletes' | 'exclusions'>>;

type Props = { accountKind: string; onError: (error: ServiceError | null) => void };

export function ProtectionSection({ accountKind, onError }: Props) {
  const [view, setView] = useState<ProtectionView | null>(null);
  const [threshold, setThreshold] = useState('');
  const [rule, setRule] = useState('');
  const [refused, setRefused] = useState(false);
  const thresholdId = useId();
  // Saves start from the last one sent, not from this render's view, so a
  // second change made while the first is saved does not undo it; the answer
  // takes over once no save runs.
  const latest = useRef<ProtectionView | null>(null);
  const running = useRef(0);
  // The settings as last answered: a refused save goes back to them.
  const inForce = useRef<ProtectionView | null>(null);

  const show = (next: ProtectionView) => {
    inForce.current = next;
    setView(next);
    setThreshold(String(next.delete_threshold));
  };
  useEffect(() => {
    native.getProtection().then(
      (answer) => {
        latest.current = answer;
        show(answer);
      },
      (rejection) => onError(rejection as ServiceError),
    );
  }, []);
  if (!view) return null;

  // The answer, or null once the failure is shown and the settings in force are back.
  const send = (change: Change): Promise<ProtectionView | null> => {
    const next = { ...latest.current!, ...change };
    latest.current = next;
    running.current += 1;
    onError(null);
    return native
      .setProtection(next.delete_threshold, next.confirm_deletes, next.exclusions)
      .finally(() => {
        running.current -= 1;
      })
      .then(
        (answer) => {
          if (running.current === 0) latest.current = answer;
          return answer;
        },
        (rejection) => {
          if (running.current === 0) {
            latest.current = inForce.current;
            show(inForce.current!);
          }
          onError(rejection as ServiceError);
          return null;
        },
      );
  };
  const save = (change: Change) => send(change).then((answer) => answer && show(answer));
  const commitThreshold = () => {
    const value = committedThreshold(threshold, view);
    if (value === null) setThreshold(String(view.delete_threshold));
    else save({ delete_threshold: value });
  };
  const addRule = () => {
    const text = rule.trim();
    if (!text) return;
    const before = latest.current!.exclusions.length;
    send({ exclusions: [...latest.current!.exclusions, text] }).then((answer) => {
      if (!answer) return;
      if (answer.exclusions.length === before) {
        setRefused(true);
        return;
      }
      show(answer);
      setRule('');
    });
  };
  const personal = accountKind === 'personal';

  return (
    <div className="protection">
      <div className="confirm-row">
        <input
          type="checkbox"
          aria-label={tr('protection.confirm_before')}
          checked={personal ? view.confirm_deletes : true}
          disabled={!personal}
          onChange={(event) => save({ confirm_deletes: event.target.checked })}
        />
        <label htmlFor={thresholdId}>{tr('protection.confirm_before')}</label>
        <input
          id={thresholdId}
          type="number"
          className="narrow"
          min={view.threshold_min}
          max={view.threshold_max}
          aria-label={tr('protection.threshold_label')}
          value={threshold}
          onChange={(event) => setThreshold(event.target.value)}
          onBlur={commitThreshold}
          onKeyDown={(event) => event.key === 'Enter' && commitThreshold()}
        />
        <span>{tr('protection.confirm_after')}</span>
      </div>
      {!personal && <p className="muted">{tr('protection.always_on')}</p>}

      <h3>{tr('protection.exclusions_title')}</h3>
      <p className="muted">{tr('protection.exclusions_intro')}</p>
      <ul className="rules">
        {view.default_exclusions.map((text) => (
          <li key={`default ${text}`}>
            <code>{text}</code>
            <small className="muted">{tr('protection.default_rule')}</small>
          </li>
        ))}
        {view.exclusions.map((text) => (
          <li key={`own ${text}`}>
            <code>{text}</code>
            <button
              type="button"
              aria-label={`${tr('protection.remove_rule')} ${text}`}
              title={tr('protection.remove_rule')}
              onClick={() => save({ exclusions: latest.current!.exclusions.filter((rule) => rule !== text) })}
            >
              {tr('protection.remove_rule')}
            </button>
          </li>
        ))}
      </ul>
      <div className="actions">
        <input
          type="text"
          aria-label={tr('protection.rule_placeholder')}
          placeholder={tr('protection.rule_placeholder')}
          value={rule}
          onChange={(event) => {
            setRule(event.target.value);
            setRefused(false);
          }}
          onKeyDown={(event) => event.key === 'Enter' && addRule()}
        />
        <button type="button" disabled={!rule.trim()} onClick={addRule}>
          {tr('protection.add_rule')}
        </button>
      </div>
      {refused && (
        <p className="error-text" role="alert">
          {tr('protection.rule_invalid')}
        </p>
      )}
      <p className="muted">
        <small>{tr('protection.rule_note')}</small>
      </p>
    </div>
  );
}
