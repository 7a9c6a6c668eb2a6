import { useEffect, useRef, type ReactNode } from 'react';

const kFocusable = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(kFocusable)].filter((element) => !(element as HTMLButtonElement).disabled && element.getClientRects().length > 0);
}

// A dialog over the page: the focus moves in when it opens, Tab cycles inside
// it, Escape closes it where that is allowed, and the focus goes back to what
// opened it when it closes.
export function Modal({
  labelledBy,
  describedBy,
  className = '',
  onEscape,
  children,
}: {
  labelledBy: string;
  describedBy?: string;
  className?: string;
  onEscape?: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    const dialog = box.current!;
    const opener = document.activeElement as HTMLElement | null;
    // A dialog that chose its own control (the safe one) keeps that choice.
    if (!dialog.contains(document.activeElement)) (focusables(dialog)[0] ?? dialog).focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && escape.current) {
        event.stopPropagation();
        escape.current();
      } else if (event.key === 'Tab') {
        event.stopPropagation();
        const stops = focusables(dialog);
        if (stops.length === 0) return event.preventDefault();
        const at = stops.indexOf(document.activeElement as HTMLElement);
        const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === stops.length - 1 ? 0 : at + 1;
        event.preventDefault();
        stops[next]!.focus();
      }
    };
    dialog.addEventListener('keydown', onKey);
    return () => {
      dialog.removeEventListener('keydown', onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  return (
    <div className="overlay">
      <div ref={box} className={`dialog ${className}`.trim()} role="dialog" aria-modal="true" aria-labelledby={labelledBy} aria-describedby={describedBy} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
