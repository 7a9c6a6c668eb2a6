import { openAppLink } from '../bridge/app_link';
import { openGuide } from '../bridge/commands';
import type { AppInfo } from '../bridge/types';
import { tr } from '../text/language';

const ignore = () => {};

export function Footer({ info, address }: { info: AppInfo; address?: string | null }) {
  const link = (kind: string) => () => openAppLink(info, kind);
  return (
    <footer className="footer">
      <span>{tr('footer.service')}</span>
      <nav className="footer-links">
        <button type="button" className="link" onClick={() => openGuide(address || null).catch(ignore)}>
          {tr('footer.guide')}
        </button>
        <button type="button" className="link" onClick={link('website')}>
          {tr('footer.website')}
        </button>
        <button type="button" className="link" onClick={link('provider')}>
          {tr('footer.provider')}
        </button>
      </nav>
    </footer>
  );
}
