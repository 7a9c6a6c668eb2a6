const kUnits = ['byte', 'kilobyte', 'megabyte', 'gigabyte', 'terabyte'] as const;
const kQuotaUnits = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'] as const;

// A size in the locale's short units, by powers of 1024 up to terabytes.
export function formatSize(bytes: number, lang: string): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < kUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return sizeFormat(lang, unit).format(value);
}

// Making a formatter costs far more than using one; long lists format many sizes.
const formats = new Map<string, Intl.NumberFormat>();
function sizeFormat(lang: string, unit: number): Intl.NumberFormat {
  const key = `${lang} ${unit}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(lang, {
      style: 'unit',
      unit: kUnits[unit],
      unitDisplay: 'short',
      maximumFractionDigits: unit === 0 ? 0 : 1,
    });
    formats.set(key, format);
  }
  return format;
}

// A storage figure: whole or large values without decimals, others with at
// most `decimals`.
export function quotaSize(bytes: number, decimals: number): string {
  if (bytes < 1) return `${bytes} B`;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < kQuotaUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown =
    value >= 10 || Number.isInteger(value) ? Math.round(value) : Number(value.toFixed(decimals));
  return `${shown} ${kQuotaUnits[unit]}`;
}
