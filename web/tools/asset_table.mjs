// Writes the C++ table of the built page: one embedded blob per file of the
// bundle, with its MIME type; a URL=FILE argument embeds FILE in place of
// the bundle's file at URL. Usage: node asset_table.mjs DIST OUTPUT.cpp [URL=FILE...]
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, relative, resolve } from 'node:path';

const kTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

const [dist, output] = process.argv.slice(2, 4).map((path) => resolve(path));
const replaced = new Map(
  process.argv.slice(4).map((argument) => {
    const at = argument.indexOf('=');
    return [argument.slice(0, at), resolve(argument.slice(at + 1))];
  }),
);

function files(folder) {
  return readdirSync(folder)
    .sort()
    .flatMap((name) => {
      const path = join(folder, name);
      return statSync(path).isDirectory() ? files(path) : [path];
    });
}

const entries = files(dist).map((path, index) => {
  const type = kTypes[extname(path)];
  if (!type) throw new Error(`no MIME type for ${path}`);
  const url = `/${relative(dist, path).split('\\').join('/')}`;
  return { path: replaced.get(url) ?? path, index, url, type };
});

const label = (index, end) => `corvessa_web_${index}_${end}`;
const literal = (text) => JSON.stringify(text);

// The assembler reads the path between quotes: refuse what would end them.
const assembly = entries
  .map(({ path, index }) => {
    if (/["\\\n]/.test(path)) throw new Error(`cannot embed ${path}`);
    const begin = label(index, 'begin');
    return (
      `        ".balign 16\\n.global ${begin}\\n${begin}:\\n"\n` +
      `        ".incbin \\"${path}\\"\\n"\n` +
      `        ".global ${label(index, 'end')}\\n${label(index, 'end')}:\\n"\n`
    );
  })
  .join('');

// ccache cannot see an .incbin's file: the table names each file's content,
// so that new bytes make a new table.
const contents = entries
  .map(({ path, url }) => `// ${url} ${createHash('sha256').update(readFileSync(path)).digest('hex')}`)
  .join('\n');

const source = `// Generated from the web UI's build; do not edit.
${contents}
#include <array>
#include <span>
#include <string_view>

#include "app/assets.h"

__asm__(".section .rodata\\n"
${assembly}        ".previous\\n");

extern "C" {
${entries.map(({ index }) => `extern const char ${label(index, 'begin')}[], ${label(index, 'end')}[];`).join('\n')}
}

namespace corvessa::app {
namespace {

std::string_view bytes(const char* begin, const char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const BundleFile> bundle_files() {
  static const std::array<BundleFile, ${entries.length}> files{{
${entries
  .map(
    ({ index, url, type }) =>
      `      {${literal(url)}, {${literal(type)}, bytes(${label(index, 'begin')}, ${label(index, 'end')})}},`,
  )
  .join('\n')}
  }};
  return files;
}

}  // namespace corvessa::app
`;

writeFileSync(output, source);
