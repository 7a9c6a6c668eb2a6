import { useId } from 'react';
import { LegalLinks } from '../components/LegalLinks';
import { Notice } from '../components/Notice';
import { tr } from '../text/language';
import { Messages } from './Messages';
import type { Flow } from './SetupFlow';

export function LoginStep({ flow }: { flow: Flow }) {
  const id = useId();
  const browserRequired = flow.error?.kind === 'server' && flow.error.code === 'browser_login_required';
  const offerBrowser = flow.serverInfo?.browser_login === true || browserRequired;
  const focus = !flow.address ? 'address' : !flow.email ? 'email' : 'password';
  const wait = tr('common.wait');
  // The fields stay as the sign-in under way sent them; read-only rather than
  // disabled, so that the focus stays in the field.
  const locked = flow.busy || flow.browserWaiting;
  return (
    <div className="columns">
      <div className="text-column">
        <h1>{tr('setup.login_title')}</h1>
        <p>{tr('setup.login_intro')}</p>
      </div>
      <form
        className="form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          flow.submit();
        }}
      >
        <Messages flow={flow} />
        <label htmlFor={`${id}-address`}>{tr('login.server_url')}</label>
        <input
          id={`${id}-address`}
          type="url"
          autoComplete="url"
          autoFocus={focus === 'address'}
          readOnly={locked}
          value={flow.address}
          aria-describedby={`${id}-address-help`}
          onChange={(event) => flow.setAddress(event.target.value)}
        />
        <small id={`${id}-address-help`} className="muted">
          {tr('login.server_url_help')}
        </small>
        <label htmlFor={`${id}-email`}>{tr('login.email')}</label>
        <input
          id={`${id}-email`}
          type="email"
          autoComplete="username"
          autoFocus={focus === 'email'}
          readOnly={locked}
          value={flow.email}
          onChange={(event) => flow.setEmail(event.target.value)}
        />
        <label htmlFor={`${id}-password`}>{tr('login.password')}</label>
        <input
          id={`${id}-password`}
          type="password"
          autoComplete="current-password"
          autoFocus={focus === 'password'}
          readOnly={locked}
          value={flow.password}
          onChange={(event) => flow.setPassword(event.target.value)}
        />
        <p>
          <button type="button" className="link" onClick={flow.forgotPassword}>
            {tr('login.forgot_password')}
          </button>
        </p>
        <small className="muted">{tr('setup.password_note')}</small>
        {flow.browserWaiting ? (
          <Notice tone="info">
            <p>{tr('browser_login.waiting')}</p>
            <button type="button" onClick={flow.cancelBrowser}>
              {tr('common.cancel')}
            </button>
          </Notice>
        ) : (
          <div className="submit">
            <button type="submit" className={browserRequired ? undefined : 'primary'} disabled={flow.busy}>
              {flow.busy ? wait : tr('common.continue')}
            </button>
            {offerBrowser && (
              <>
                <p className="separator">{tr('browser_login.or')}</p>
                <button
                  type="button"
                  className={browserRequired ? 'primary' : undefined}
                  disabled={flow.busy}
                  onClick={flow.browserSignIn}
                >
                  {flow.busy ? wait : tr('browser_login.button')}
                </button>
                <small className="muted">{tr('browser_login.note')}</small>
              </>
            )}
          </div>
        )}
        <LegalLinks address={flow.address} />
      </form>
    </div>
  );
}
