import { useState } from 'react';

// The user's choice of a check box, shown until the status catches up; a
// failed call flips it back.
export function useOverrides() {
  const [overrides, setOverrides] = useState<Record<string, boolean>>({});
  const shown = (id: string, selected: boolean) => overrides[id] ?? selected;
  const apply = (id: string, next: boolean, call: () => Promise<unknown>) => {
    setOverrides((current) => ({ ...current, [id]: next }));
    call().catch(() => setOverrides((current) => ({ ...current, [id]: !next })));
  };
  return { shown, apply };
}
