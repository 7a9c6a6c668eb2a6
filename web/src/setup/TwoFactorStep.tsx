import { useId } from 'react';
import { tr } from '../text/language';
import { Messages } from './Messages';
import type { Flow } from './SetupFlow';

export function TwoFactorStep({ flow }: { flow: Flow }) {
  const id = useId();
  const totp = flow.method === 'totp';
  return (
    <form
      className="form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        flow.verify();
      }}
    >
      <h1>{tr('login.two_factor_title')}</h1>
      <p>{tr(totp ? 'setup.two_factor_intro' : 'setup.recovery_intro')}</p>
      <Messages flow={flow} />
      <label htmlFor={id}>{tr(totp ? 'login.two_factor_code' : 'login.recovery_code')}</label>
      <input
        id={id}
        autoFocus
        autoComplete="one-time-code"
        inputMode={totp ? 'numeric' : 'text'}
        maxLength={totp ? 6 : 64}
        value={flow.code}
        onChange={(event) => flow.setCode(event.target.value)}
      />
      <p>
        <button type="button" className="link" onClick={flow.switchMethod}>
          {tr(totp ? 'login.use_recovery_code' : 'login.use_authenticator')}
        </button>
      </p>
      <div className="actions end">
        <button type="button" onClick={() => flow.goTo('login')}>
          {tr('common.back')}
        </button>
        <button type="submit" className="primary" disabled={flow.busy}>
          {flow.busy ? tr('common.wait') : tr('login.verify')}
        </button>
      </div>
    </form>
  );
}
