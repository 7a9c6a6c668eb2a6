// The notes in the language in force, else English, else Italian.
export function releaseNotes(notes: Record<string, string> | null | undefined, lang: string): string | null {
  for (const choice of [lang, 'en', 'it']) {
    const text = notes?.[choice];
    if (text) return text;
  }
  return null;
}
