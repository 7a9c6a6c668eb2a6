import { Fragment, useEffect, useState } from 'react';
import { legalPages, openLegalPage } from '../bridge/commands';
import type { LegalPages } from '../bridge/types';
import { tr } from '../text/language';

const kPages = ['terms', 'privacy', 'cookie', 'rules'] as const;
const kSettleMs = 600;

// The archive's legal documents; `address` null means the signed-in account's.
// The heading, when given, shows only with the links it stands for.
export function LegalLinks({ address, heading }: { address: string | null; heading?: string }) {
  const [pages, setPages] = useState<LegalPages | null>(null);

  useEffect(() => {
    let current = true;
    setPages(null);
    if (address !== null && address.trim() === '') return;
    const timer = setTimeout(() => {
      legalPages(address)
        .then((answer) => current && setPages(answer))
        .catch(() => {});
    }, kSettleMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [address]);

  if (!pages) return null;
  return (
    <>
      {heading && <h3>{heading}</h3>}
      <p className="legal-links">
        <span>{tr('legal_links.label')}: </span>
        {kPages.map((page, i) => (
          <Fragment key={page}>
            {i > 0 && ' · '}
            <button type="button" className="link" onClick={() => openLegalPage(pages[page]).catch(() => {})}>
              {tr(`legal_links.${page}`)}
            </button>
          </Fragment>
        ))}
      </p>
    </>
  );
}
