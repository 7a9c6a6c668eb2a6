import type { ReactNode } from 'react';

export type NoticeTone = 'error' | 'ok' | 'info' | 'plain';

export function Notice({ tone = 'plain', children }: { tone?: NoticeTone; children: ReactNode }) {
  return (
    <div className={`notice notice-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      {children}
    </div>
  );
}
