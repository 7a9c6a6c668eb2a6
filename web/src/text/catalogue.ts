import en from '../../../libs/desktop/text/en.json';
import it from '../../../libs/desktop/text/it.json';

export type Lang = 'it' | 'en';
export type Catalogue = { [key: string]: string | Catalogue };

// The native catalogues, the same texts in the same families.
export const catalogues: Record<Lang, Catalogue> = { it, en };

export function lookup(catalogue: Catalogue, key: string): string | undefined {
  let node: string | Catalogue | undefined = catalogue;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}
