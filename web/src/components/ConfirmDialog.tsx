import { useEffect, useId, useRef } from 'react';
import { Modal } from './Modal';
import { tr } from '../text/language';

export function ConfirmDialog({
  title,
  text,
  confirm,
  cancel,
  danger = false,
  busy = false,
  onConfirm,
  onCancel,
}: {
  title: string;
  text: string;
  confirm: string;
  cancel?: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const textId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    // A dangerous choice needs a deliberate move away from the safe button.
    (danger ? cancelRef : confirmRef).current?.focus();
  }, [danger]);

  return (
    <Modal labelledBy={titleId} describedBy={textId} onEscape={onCancel}>
        <h2 id={titleId}>{title}</h2>
        <p id={textId}>{text}</p>
        <div className="actions end">
          <button type="button" ref={cancelRef} onClick={onCancel}>
            {cancel ?? tr('common.cancel')}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={danger ? 'danger' : 'primary'}
            disabled={busy}
            onClick={onConfirm}
          >
            {confirm}
          </button>
        </div>
    </Modal>
  );
}
