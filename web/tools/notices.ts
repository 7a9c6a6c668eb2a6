import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, sep } from 'node:path';
import type { Plugin } from 'vite';

const kFileName = 'avvisi-terze-parti.txt';

// The folder of the npm package a bundled module comes from, or none for our
// own sources.
function packageRoot(moduleId: string): string | undefined {
  const marker = `${sep}node_modules${sep}`;
  const at = moduleId.lastIndexOf(marker);
  if (at < 0) return undefined;
  const rest = moduleId.slice(at + marker.length).split(sep);
  const depth = rest[0]?.startsWith('@') ? 2 : 1;
  return moduleId.slice(0, at + marker.length) + rest.slice(0, depth).join(sep);
}

function licenceText(root: string): string {
  const file = readdirSync(root).find((name) => /^(licen[cs]e|copying)(\.|$)/i.test(name));
  return file ? readFileSync(join(root, file), 'utf8').trim() : '';
}

// Every package that reaches the bundle, with its licence, in one text file
// shipped beside the page.
export function thirdPartyNotices(): Plugin {
  return {
    name: 'corvessa-third-party-notices',
    apply: 'build',
    generateBundle() {
      const roots = new Set<string>();
      for (const id of this.getModuleIds()) {
        const root = packageRoot(id.replace(/\?.*$/, ''));
        if (root && existsSync(join(root, 'package.json'))) roots.add(root);
      }
      const sections = [...roots]
        .map((root) => {
          const meta = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
          const head = `${meta.name} ${meta.version} (${meta.license ?? 'see below'})`;
          return `${head}\n${'='.repeat(head.length)}\n\n${licenceText(root)}\n`;
        })
        .sort();
      this.emitFile({
        type: 'asset',
        fileName: kFileName,
        source: `Corvessa: open-source components\n\n${sections.join('\n')}`,
      });
    },
  };
}
