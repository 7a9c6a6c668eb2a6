import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { catalogues, lookup } from './catalogue';

const root = fileURLToPath(new URL('..', import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe('the screens', () => {
  it('ask only for keys both catalogues hold', () => {
    const keys = new Set<string>();
    for (const file of sources(root)) {
      for (const match of readFileSync(file, 'utf8').matchAll(/\btr\(\s*'([a-z_]+(?:\.[a-z_0-9]+)+)'/g)) keys.add(match[1]!);
      for (const match of readFileSync(file, 'utf8').matchAll(/\btr\([^)]*\?\s*'([a-z_.]+)'\s*:\s*'([a-z_.]+)'/g)) {
        keys.add(match[1]!);
        keys.add(match[2]!);
      }
    }
    expect(keys.size).toBeGreaterThan(100);
    const missing = [...keys].filter((key) => !lookup(catalogues.it, key) || !lookup(catalogues.en, key));
    expect(missing).toEqual([]);
  });
});
