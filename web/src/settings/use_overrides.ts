import { useState } from 'react';

// A check box's choice and the status value it was made against.
export type Override = { chosen: boolean; was: boolean };

// The choices the status has not caught up with: a choice goes once the
// status moves off the value it had at the click, and one equal to that value
// (flipped back after a failed call) has nothing of its own to show.
export function pendingOverrides(overrides: Record<string, Override>, status: ReadonlyMap<string, boolean>) {
  const kept = Object.entries(overrides).filter(([id, o]) => o.chosen !== o.was && status.get(id) === o.was);
  return kept.length === Object.keys(overrides).length ? overrides : Object.fromEntries(kept);
}

// The user's choice of a check box, shown until the status catches up; a
// failed call flips it back.
export function useOverrides(items: readonly { id: string; selected: boolean }[]) {
  const status = new Map(items.map((item) => [item.id, item.selected]));
  const [overrides, setOverrides] = useState<Record<string, Override>>({});
  const pending = pendingOverrides(overrides, status);
  // Dropped for good: the status going back to its old value must not bring a choice back.
  if (pending !== overrides) setOverrides(pending);
  const shown = (id: string, selected: boolean) => pending[id]?.chosen ?? selected;
  const apply = (id: string, next: boolean, call: () => Promise<unknown>) => {
    const was = status.get(id) ?? !next;
    setOverrides((current) => ({ ...current, [id]: { chosen: next, was } }));
    call().catch(() => setOverrides((current) => ({ ...current, [id]: { chosen: !next, was } })));
  };
  return { shown, apply };
}
