import type { ProtectionView } from '../bridge/types';

// The threshold to save for what the user typed; none puts the stored one back.
export function committedThreshold(text: string, view: Pick<ProtectionView, 'threshold_min' | 'threshold_max'>): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(view.threshold_max, Math.max(view.threshold_min, Math.round(value)));
}
