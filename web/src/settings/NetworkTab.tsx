import { useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServiceError } from '../bridge/types';
import { ErrorNotice } from '../components/ErrorNotice';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';

const kProxyModes = ['system', 'none', 'manual'] as const;
const kFirstLimitKbps = 500;

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const limit = (value: unknown) => (typeof value === 'number' ? value : 0);

function Bandwidth({ info, onChanged, onError }: { info: AppInfo; onChanged: () => void; onError: (error: ServiceError | null) => void }) {
  const [limits, setLimits] = useState({ up: limit(info.bandwidth_up_kbps), down: limit(info.bandwidth_down_kbps) });
  // The typed text, taken as the limit when the field is left, so clearing it
  // does not hide the field under the cursor.
  const [typed, setTyped] = useState<{ up?: string; down?: string }>({});
  const save = (next: typeof limits) =>
    native.setBandwidth(next.up, next.down).then(onChanged, (rejection) => onError(rejection as ServiceError));
  const typedLimit = (value: string) => {
    const rounded = Math.round(Number(value));
    return Number.isFinite(rounded) && rounded > 0 ? rounded : 0;
  };
  return (
    <section className="card">
      <h2>{tr('settings.bandwidth_section')}</h2>
      {(['up', 'down'] as const).map((direction) => (
        <div key={direction} className="confirm-row">
          <label className="check">
            <input
              type="checkbox"
              checked={limits[direction] > 0}
              onChange={(event) => {
                const next = { ...limits, [direction]: event.target.checked ? kFirstLimitKbps : 0 };
                setLimits(next);
                save(next);
              }}
            />
            <span>{tr(`settings.bandwidth_${direction}`)}</span>
          </label>
          {limits[direction] > 0 && (
            <>
              <input
                type="number"
                className="narrow"
                min={10}
                aria-label={tr(`settings.bandwidth_${direction}`)}
                value={typed[direction] ?? limits[direction]}
                onChange={(event) => setTyped({ ...typed, [direction]: event.target.value })}
                onBlur={() => {
                  const next = { ...limits, [direction]: typedLimit(typed[direction] ?? String(limits[direction])) };
                  setTyped({});
                  setLimits(next);
                  save(next);
                }}
              />
              <span>{tr('settings.kbps')}</span>
            </>
          )}
        </div>
      ))}
      <p className="muted">
        <small>{tr('settings.bandwidth_note')}</small>
      </p>
    </section>
  );
}

function Proxy({ info, onChanged, onError }: { info: AppInfo; onChanged: () => void; onError: (error: ServiceError | null) => void }) {
  const stored = {
    mode: typeof info.proxy_mode === 'string' ? info.proxy_mode : 'system',
    host: text(info.proxy_host),
    port: typeof info.proxy_port === 'number' ? String(info.proxy_port) : '',
    user: text(info.proxy_user),
  };
  const [form, setForm] = useState({ ...stored, password: '' });
  const [running, setRunning] = useState<'apply' | 'test' | null>(null);
  const [saved, setSaved] = useState(false);
  const [tested, setTested] = useState<'ok' | ServiceError | null>(null);
  const edit = (change: Partial<typeof form>) => {
    setForm({ ...form, ...change });
    setSaved(false);
  };
  const changed =
    form.mode !== stored.mode ||
    (form.mode === 'manual' &&
      (form.host !== stored.host || form.port !== stored.port || form.user !== stored.user || form.password !== ''));

  const apply = async () => {
    setRunning('apply');
    onError(null);
    try {
      if (form.mode === 'manual') {
        await native.setProxyManual(form.host, Number(form.port), form.user || null, form.password || null);
        setForm((current) => ({ ...current, password: '' }));
      } else {
        await native.setProxy(form.mode, null);
      }
      setSaved(true);
      onChanged();
    } catch (rejection) {
      onError(rejection as ServiceError);
    } finally {
      setRunning(null);
    }
  };
  const test = () => {
    setRunning('test');
    setTested(null);
    native
      .testConnection()
      .then(
        () => setTested('ok'),
        (rejection) => setTested(rejection as ServiceError),
      )
      .finally(() => setRunning(null));
  };

  return (
    <section className="card">
      <h2>{tr('settings.network_section')}</h2>
      <div role="radiogroup" aria-label={tr('settings.network_section')} className="choices">
        {kProxyModes.map((mode) => (
          <label key={mode} className="check">
            <input type="radio" name="proxy" value={mode} checked={form.mode === mode} onChange={() => edit({ mode })} />
            <span>{tr(`settings.proxy_${mode}`)}</span>
          </label>
        ))}
      </div>
      {form.mode === 'manual' && (
        <div className="form proxy-form">
          <label>
            {tr('settings.proxy_host')}
            <input type="text" value={form.host} onChange={(event) => edit({ host: event.target.value })} />
          </label>
          <label>
            {tr('settings.proxy_port')}
            <input type="number" min={1} max={65535} value={form.port} onChange={(event) => edit({ port: event.target.value })} />
          </label>
          <label>
            {tr('settings.proxy_user')}
            <input type="text" autoComplete="off" value={form.user} onChange={(event) => edit({ user: event.target.value })} />
          </label>
          <label>
            {tr('settings.proxy_password')}
            <input
              type="password"
              autoComplete="new-password"
              placeholder={info.proxy_has_password === true ? tr('settings.proxy_password_saved') : undefined}
              value={form.password}
              onChange={(event) => edit({ password: event.target.value })}
            />
          </label>
          <p className="muted">
            <small>{tr('settings.proxy_password_note')}</small>
          </p>
        </div>
      )}
      <p className="muted">
        <small>{tr('settings.proxy_note')}</small>
      </p>
      {saved && <Notice tone="ok">{tr('settings.proxy_saved')}</Notice>}
      {tested === 'ok' && <Notice tone="ok">{tr('settings.test_ok')}</Notice>}
      {tested && tested !== 'ok' && <ErrorNotice error={tested} />}
      <div className="actions">
        <button type="button" className="primary" disabled={running !== null || !changed} onClick={apply}>
          {tr('settings.proxy_apply')}
        </button>
        <button type="button" disabled={running === 'test'} onClick={test}>
          {running === 'test' ? tr('settings.testing') : tr('settings.test_connection')}
        </button>
      </div>
    </section>
  );
}

export function NetworkTab(props: { info: AppInfo; onChanged: () => void; onError: (error: ServiceError | null) => void }) {
  return (
    <>
      <Bandwidth info={props.info} onChanged={props.onChanged} onError={props.onError} />
      <Proxy {...props} />
    </>
  );
}
