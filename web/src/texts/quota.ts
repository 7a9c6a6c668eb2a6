import type { Quota, StatusView } from '../bridge/types';
import { quotaSize } from './sizes';
import type { T } from './t';

export type QuotaText = {
  text: string;
  // Filled share of the bar, 0 to 1; none without a bar.
  fill?: number;
  danger?: boolean;
  details?: string;
};

export function statusQuota(status: StatusView | null | undefined): Quota | undefined {
  if (!status) return undefined;
  if (status.account?.quota) return status.account.quota;
  if (status.quota_used == null) return undefined;
  return { used: status.quota_used, total: status.quota_total ?? null, configured: true, unlimited: false };
}

export function quotaText(t: T, quota: Quota): QuotaText {
  const details =
    quota.files != null || quota.versions != null || quota.trash != null
      ? t('quota.details', {
          files: quotaSize(quota.files ?? quota.used, 2),
          versions: quotaSize(quota.versions ?? 0, 2),
          trash: quotaSize(quota.trash ?? 0, 2),
        })
      : undefined;
  const withDetails = (shown: QuotaText) => (details ? { ...shown, details } : shown);
  if (!quota.configured) return { text: t('quota.not_configured') };
  const used = quotaSize(quota.used, 2);
  if (quota.unlimited || quota.total == null) return withDetails({ text: t('quota.unlimited', { used }) });
  const key = quota.scope === 'organization' ? 'quota.of_organization' : 'quota.of';
  const fill = quota.total > 0 ? Math.min(quota.used / quota.total, 1) : 1;
  return withDetails({
    text: t(key, { used, total: quotaSize(quota.total, 0) }),
    fill,
    danger: fill >= 0.98,
  });
}
