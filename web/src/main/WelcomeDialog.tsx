import { useEffect, useId, useRef, useState } from 'react';
import { openFolder } from '../bridge/commands';
import type { AppInfo, StatusView } from '../bridge/types';
import { ProductLogo } from '../components/ProductLogo';
import { tr } from '../text/language';
import { Modal } from '../components/Modal';
import { Name } from '../components/Name';

function desktop(): 'mac' | 'linux' | 'win' {
  const agent = navigator.userAgent;
  if (agent.includes('Mac')) return 'mac';
  return agent.includes('Linux') ? 'linux' : 'win';
}

export function WelcomeDialog({ info, status, onDone }: { info: AppInfo; status: StatusView | null; onDone: () => void }) {
  const shared = status?.capabilities?.shared ?? status?.shares?.available ?? false;
  const steps = ['folder', 'panel', ...(shared ? ['shared'] : [])];
  const [index, setIndex] = useState(0);
  const titleId = useId();
  const nextRef = useRef<HTMLButtonElement>(null);
  const step = steps[index]!;
  const last = index === steps.length - 1;
  const system = desktop();

  useEffect(() => nextRef.current?.focus(), [index]);

  return (
    <Modal labelledBy={titleId} className="welcome">
        <ProductLogo />
        <h2 id={titleId}>
          {step === 'panel' && system === 'linux' ? tr('welcome.panel_title_linux') : tr(`welcome.${step}_title`)}
        </h2>
        {step === 'folder' && (
          <>
            <p>{tr('welcome.folder_text')}</p>
            <p className="path">
              <Name text={info.local_root} />
            </p>
          </>
        )}
        {step === 'panel' && <p>{tr(`welcome.panel_text_${system}`)}</p>}
        {step === 'shared' && <p>{tr('welcome.shared_text')}</p>}
        <ol className="dots">
          {steps.map((name, i) => (
            <li
              key={name}
              className={i === index ? 'current' : undefined}
              aria-label={tr('welcome.step', { n: i + 1, total: steps.length })}
              aria-current={i === index ? 'step' : undefined}
            />
          ))}
        </ol>
        <div className="actions end">
          {index === 0 ? (
            <button type="button" onClick={() => openFolder().catch(() => {})}>
              {tr('status.open_folder')}
            </button>
          ) : (
            <button type="button" onClick={() => setIndex(index - 1)}>
              {tr('common.back')}
            </button>
          )}
          <button type="button" className="primary" ref={nextRef} onClick={() => (last ? onDone() : setIndex(index + 1))}>
            {last ? tr('welcome.done') : tr('welcome.next')}
          </button>
        </div>
    </Modal>
  );
}
