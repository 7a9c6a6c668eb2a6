import { useEffect, useState } from 'react';
import { accountLogo } from '../bridge/commands';
import type { AppInfo, StatusView } from '../bridge/types';
import { InfoIcon, SettingsIcon, StatusNavIcon, TrashIcon } from '../components/icons';
import { ProductLogo } from '../components/ProductLogo';
import { WebLinks } from '../components/WebLinks';
import { tr } from '../text/language';
import { accountRows } from '../texts/account';
import { Name } from '../components/Name';
import { neutralised } from '../text/isolate';
import type { Section } from './MainLayout';

const kSections = [
  { id: 'status', Icon: StatusNavIcon },
  { id: 'trash', Icon: TrashIcon },
  { id: 'settings', Icon: SettingsIcon },
  { id: 'about', Icon: InfoIcon },
] as const;

type Logos = { light: string | null; dark: string | null };

// The organisation's logos, fetched again when the service marks them changed.
function useAccountLogos(status: StatusView | null, email: string | null): Logos {
  const [logos, setLogos] = useState<Logos>({ light: null, dark: null });
  const marks = JSON.stringify([status?.logo ?? null, status?.logo_dark ?? null, email]);
  useEffect(() => {
    let current = true;
    Promise.all([accountLogo(false).catch(() => null), accountLogo(true).catch(() => null)]).then(
      ([light, dark]) => current && setLogos({ light, dark }),
    );
    return () => {
      current = false;
    };
  }, [marks]);
  return logos;
}

// Only a data address of an image is shown, and only through <img>: the
// server's SVG never becomes part of the page.
const imageData = (url: string | null) => (url && /^data:image\//.test(url) ? url : null);

function Brand({ info, status }: { info: AppInfo; status: StatusView | null }) {
  const logos = useAccountLogos(status, info.email);
  const [failed, setFailed] = useState<string[]>([]);
  const usable = (url: string | null) => {
    const image = imageData(url);
    return image && !failed.includes(image) ? image : null;
  };
  const organisation = status?.account?.organization ?? null;
  if (!info.email) return <ProductLogo className="brand-logo" />;

  const light = usable(logos.light);
  const dark = usable(logos.dark);
  const alt = organisation || tr('app.org_logo');
  const image = (src: string, className: string) => (
    <img
      key={src + className}
      className={`brand-logo ${className}`}
      src={src}
      alt={alt}
      onError={() => setFailed((list) => [...list, src])}
    />
  );
  let shown;
  if (dark && light) shown = [image(light, 'only-light'), image(dark, 'only-dark')];
  else if (dark) shown = [<ProductLogo key="p" className="brand-logo only-light" />, image(dark, 'only-dark')];
  else if (light) shown = image(light, '');
  else shown = <ProductLogo className="brand-logo" />;
  return (
    <div className="brand">
      {shown}
      {organisation && (
        <small>
          <Name text={organisation} />
        </small>
      )}
    </div>
  );
}

export function Sidebar({
  info,
  status,
  section,
  onSection,
  onSignOut,
}: {
  info: AppInfo;
  status: StatusView | null;
  section: Section;
  onSection: (section: Section) => void;
  onSignOut: () => void;
}) {
  const capabilities = status?.capabilities;
  const rows = accountRows(tr, status?.account ?? (info.email ? { email: info.email } : null), info.server_url);
  return (
    <aside className="sidebar">
      <Brand info={info} status={status} />
      <nav className="nav" aria-label={tr('app.name')}>
        {kSections
          .filter(({ id }) => id !== 'trash' || capabilities?.trash !== false)
          .map(({ id, Icon }) => (
            <button
              key={id}
              type="button"
              className={section === id ? 'current' : undefined}
              aria-current={section === id ? 'page' : undefined}
              onClick={() => onSection(id)}
            >
              <Icon size={18} />
              <span>{tr(`nav.${id}`)}</span>
            </button>
          ))}
      </nav>
      {info.email && <WebLinks capabilities={capabilities} />}
      <dl className="account">
        {rows.map((row) => (
          <div key={row.id} title={row.title && neutralised(row.title)}>
            <dt>{row.label}</dt>
            <dd>
              <Name text={row.value} />
              {row.lines && (
                <ul className="groups">
                  {row.lines.map((line) => (
                    <li key={line}>
                      <Name text={line} />
                    </li>
                  ))}
                </ul>
              )}
            </dd>
          </div>
        ))}
      </dl>
      <button type="button" className="link" onClick={onSignOut}>
        {tr('nav.logout')}
      </button>
    </aside>
  );
}
