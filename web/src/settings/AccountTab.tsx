import * as native from '../bridge/commands';
import type { AppInfo, StatusView } from '../bridge/types';
import { QuotaShown } from '../components/QuotaShown';
import { tr } from '../text/language';
import { accountRows } from '../texts/account';
import { Name } from '../components/Name';
import { neutralised } from '../text/isolate';
import { statusQuota } from '../texts/quota';

export function AccountTab({ info, status, onSignOut }: { info: AppInfo; status: StatusView | null; onSignOut: () => void }) {
  const rows = accountRows(tr, status?.account ?? (info.email ? { email: info.email } : null), info.server_url);
  const capabilities = status?.capabilities;
  const quota = statusQuota(status);
  return (
    <>
      <section className="card">
        <h2>{tr('settings.account_section')}</h2>
        <dl className="summary">
          {rows.map((row) => (
            <div key={row.id}>
              <dt>{row.label}</dt>
              <dd title={row.title && neutralised(row.title)} className="wrap">
                {row.lines ? (
                  row.lines.map((line) => (
                    <span key={line}>
                      <Name text={line} />
                    </span>
                  ))
                ) : (
                  <Name text={row.value} />
                )}
              </dd>
            </div>
          ))}
          {capabilities?.kind && (
            <div>
              <dt>{tr('settings.account_kind')}</dt>
              <dd>{tr(`settings.account_kind_${capabilities.kind}`)}</dd>
            </div>
          )}
          <div>
            <dt>{tr('settings.account_device')}</dt>
            <dd>{String(info.device_name ?? '')}</dd>
          </div>
        </dl>
        {quota && (
          <>
            <h3>{tr('status.quota_title')}</h3>
            <QuotaShown quota={quota} />
            {capabilities?.show_purchase && (
              <button type="button" className="primary buy-space" onClick={() => native.openPurchase().catch(() => {})}>
                {tr('settings.buy_space')}
              </button>
            )}
          </>
        )}
      </section>
      <p>{tr('settings.logout_explain')}</p>
      <div className="actions">
        <button type="button" className="link" onClick={() => native.openServerPage('devices').catch(() => {})}>
          {tr('settings.manage_devices')}
        </button>
        <button type="button" className="danger" onClick={onSignOut}>
          {tr('settings.logout')}
        </button>
      </div>
    </>
  );
}
