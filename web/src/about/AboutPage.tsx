import { useState } from 'react';
import nestavio from '../assets/logo-nestavio.svg';
import tarvelloDark from '../assets/logo-tarvello-scuro.svg';
import tarvello from '../assets/logo-tarvello.svg';
import { openAppLink } from '../bridge/app_link';
import * as native from '../bridge/commands';
import type { AppInfo, UpdateStatus } from '../bridge/types';
import { CheckIcon } from '../components/icons';
import { LegalLinks } from '../components/LegalLinks';
import { Notice } from '../components/Notice';
import { ProductLogo } from '../components/ProductLogo';
import { tr } from '../text/language';
import { useLanguage } from '../text/use_language';
import { dateLocale } from '../texts/dates';
import { DiagnosticsDialog, NoticesDialog, ReleaseNotesDialog } from './AboutDialogs';

type Dialog = 'diagnostics' | 'notices' | 'notes' | null;

export type AboutProps = {
  info: AppInfo;
  update: UpdateStatus | null;
  installing: boolean;
  installFailed: boolean;
  onInstall: () => void;
  onCheck: () => void;
  embedded?: boolean;
};

const ignore = () => {};

function Updates({ info, update, installing, installFailed, onInstall, onCheck, onNotes }: AboutProps & { onNotes: () => void }) {
  const lang = useLanguage();
  const packaged = info.linux_package === 'deb' || info.linux_package === 'rpm';
  if (!update?.enabled) {
    return <p>{tr(packaged ? 'about.updates_deb' : 'about.updates_disabled')}</p>;
  }
  const available = update.result === 'available' && update.version;
  return (
    <>
      {available ? (
        <>
          <p>{tr('about.available', { version: update.version! })}</p>
          {installFailed && <Notice tone="error">{tr('about.install_failed')}</Notice>}
          <div className="actions">
            <button type="button" className="link" onClick={onNotes}>
              {tr('about.whats_new')}
            </button>
            {update.manual ? (
              <button type="button" className="primary" onClick={() => native.openDownloadPage().catch(ignore)}>
                {tr('about.download_page')}
              </button>
            ) : (
              <button type="button" className="primary" disabled={installing} onClick={onInstall}>
                {installing ? tr('about.installing') : tr('about.install')}
              </button>
            )}
          </div>
        </>
      ) : (
        <>
          {update.result === 'failed' && <p>{tr('about.check_failed')}</p>}
          {update.result === 'up_to_date' && update.last_check !== null && (
            <p className="check">
              <CheckIcon size={16} /> {tr('about.up_to_date')}
            </p>
          )}
          <p className="muted">
            {update.last_check !== null
              ? tr('about.last_check', {
                  time: new Intl.DateTimeFormat(dateLocale(lang), { dateStyle: 'medium', timeStyle: 'short' }).format(update.last_check),
                })
              : tr('about.never_checked')}
          </p>
          <button type="button" disabled={update.checking} onClick={onCheck}>
            {update.checking ? tr('about.checking') : tr('about.check')}
          </button>
        </>
      )}
      <p className="muted">
        <small>{tr(packaged ? 'about.updates_deb' : 'about.auto_note')}</small>
      </p>
    </>
  );
}

export function AboutPage(props: AboutProps) {
  const { info } = props;
  const [dialog, setDialog] = useState<Dialog>(null);
  const link = (name: string) => () => openAppLink(info, name);
  return (
    <section className={props.embedded ? 'about' : 'page about'}>
      {!props.embedded && <h1>{tr('nav.about')}</h1>}
      <section className="card about-head">
        <div>
          <ProductLogo />
          <p>{tr('settings.version', { version: info.version })}</p>
          <p className="muted">{tr(info.channel === 'beta' ? 'about.channel.beta' : 'about.channel.stable')}</p>
        </div>
        <div className="about-logos">
          <button type="button" className="logo-button" onClick={link('company')}>
            <img className="logo-tarvello only-light" src={tarvello} alt={tr('about.logo_tarvello')} />
            <img className="logo-tarvello only-dark" src={tarvelloDark} alt={tr('about.logo_tarvello')} />
          </button>
          <button type="button" className="logo-button" onClick={link('provider')}>
            <img className="logo-nestavio" src={nestavio} alt={tr('about.logo_nestavio')} />
          </button>
        </div>
      </section>
      <section className="card">
        <h2>{tr('about.updates_title')}</h2>
        <Updates {...props} onNotes={() => setDialog('notes')} />
      </section>
      <section className="card">
        <h2>{tr('about.help_title')}</h2>
        <div className="actions">
          <button type="button" className="link" onClick={() => native.openGuide(null).catch(ignore)}>
            {tr('about.guide')}
          </button>
          <button type="button" className="link" onClick={link('troubleshooting')}>
            {tr('about.troubleshooting')}
          </button>
          <button type="button" className="link" onClick={link('support')}>
            {tr('about.support')}
          </button>
          <button type="button" className="link" onClick={() => setDialog('diagnostics')}>
            {tr('about.diagnostics')}
          </button>
        </div>
        <h3>{tr('about.selective_title')}</h3>
        <p className="muted">{tr('about.selective_text')}</p>
      </section>
      <section className="card">
        <h2>{tr('about.legal_title')}</h2>
        <div className="actions">
          <button type="button" className="link" onClick={() => setDialog('notices')}>
            {tr('settings.third_party')}
          </button>
          <button type="button" className="link" onClick={link('privacy')}>
            {tr('about.privacy')}
          </button>
        </div>
        {info.server_url && <LegalLinks address={null} heading={tr('about.archive_legal_title')} />}
        <p className="muted">
          <small>{tr('about.legal_text')}</small>
        </p>
      </section>
      {!info.tray_available && (
        <section className="card">
          <button type="button" onClick={() => native.quitApp().catch(ignore)}>
            {tr('about.quit')}
          </button>
        </section>
      )}
      {dialog === 'diagnostics' && <DiagnosticsDialog onClose={() => setDialog(null)} />}
      {dialog === 'notices' && <NoticesDialog onClose={() => setDialog(null)} />}
      {dialog === 'notes' && props.update && <ReleaseNotesDialog update={props.update} onClose={() => setDialog(null)} />}
    </section>
  );
}
