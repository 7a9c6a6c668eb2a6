import { openWebLink } from '../bridge/commands';
import type { AccountCapabilities } from '../bridge/types';
import { tr } from '../text/language';
import { ExternalIcon } from './icons';

export function WebLinks({ capabilities }: { capabilities: AccountCapabilities | null | undefined }) {
  const links = capabilities?.web_links ?? [];
  if (links.length === 0) return null;
  return (
    <section className="web-links" aria-label={tr('web_links.title')}>
      <h3>{tr('web_links.title')}</h3>
      {links.map(({ kind }) => {
        const page = tr(`web_links.${kind}`);
        const count = capabilities?.module_counts?.[kind] ?? 0;
        return (
          <button
            key={kind}
            type="button"
            className="web-link"
            aria-label={count > 0 ? tr('web_links.with_count', { page, count }) : undefined}
            onClick={() => openWebLink(kind).catch(() => {})}
          >
            <ExternalIcon size={16} />
            <span>{page}</span>
            {/* Drawn by the style sheet: the count is already in the label. */}
            {count > 0 && <span className="badge" data-count={count} aria-hidden="true" />}
          </button>
        );
      })}
    </section>
  );
}
