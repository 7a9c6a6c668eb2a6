import { useEffect, useId, useRef, type ReactNode } from 'react';
import { Modal } from './Modal';
import { tr } from '../text/language';

// A wide modal for a long text; the text is shown as it is, never as markup.
export function TextDialog({
  title,
  intro,
  text,
  error,
  buttons,
  onClose,
}: {
  title: string;
  intro?: string;
  text: string | null;
  error?: string;
  buttons?: ReactNode;
  onClose: () => void;
}) {
  const titleId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => closeRef.current?.focus(), []);
  return (
    <Modal labelledBy={titleId} className="wide" onEscape={onClose}>
        <h2 id={titleId}>{title}</h2>
        {intro && <p className="muted">{intro}</p>}
        {error ? <p role="alert">{error}</p> : <pre className="text-block" tabIndex={0}>{text ?? ''}</pre>}
        <div className="actions end">
          {buttons}
          <button type="button" ref={closeRef} onClick={onClose}>
            {tr('common.close')}
          </button>
        </div>
    </Modal>
  );
}
