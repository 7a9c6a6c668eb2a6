// One order of day, month and year per language, on every screen.
export const dateLocale = (lang: string) => (lang === 'it' ? 'it-IT' : 'en-GB');

// The day a share was made, with the month in words; none for a missing or unreadable date.
export function shareDate(text: string | null, lang: string): string | null {
  if (!text) return null;
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return null;
  return new Intl.DateTimeFormat(dateLocale(lang), { day: 'numeric', month: 'long', year: 'numeric' }).format(at);
}
