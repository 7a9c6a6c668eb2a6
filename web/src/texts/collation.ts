const collator = (lang: string) =>
  new Intl.Collator(lang, { numeric: true, sensitivity: 'base' });

export function sortTexts<T>(items: T[], text: (item: T) => string, lang: string): T[] {
  const compare = collator(lang).compare;
  return [...items].sort((a, b) => compare(text(a), text(b)));
}

// Hours and minutes, two digits each.
export function clockTime(ms: number): string {
  const at = new Date(ms);
  return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
}
