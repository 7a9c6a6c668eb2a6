import { readdirSync, readFileSync, statSync } from 'node:fs';
import { extname, join } from 'node:path';
import { gzipSync } from 'node:zlib';

// The gzipped size of the bundle's scripts and style sheets, fonts and images
// left out.
export function gzippedCodeBytes(dist: string): number {
  let total = 0;
  const walk = (folder: string) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (['.js', '.css'].includes(extname(name))) total += gzipSync(readFileSync(path)).length;
    }
  };
  walk(dist);
  return total;
}
