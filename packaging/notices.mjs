// Writes "avvisi-terze-parti.txt": the npm packages of the web UI, from the
// notices its build wrote, and every native library that the given programs
// and libraries load, each with the copyright file of the Debian package that
// provides it, and the common licence texts those files refer to.
// Usage: node notices.mjs NPM_NOTICES OUTPUT ELF_FILE_OR_FOLDER...
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const [npmNotices, output, ...inputs] = process.argv.slice(2);
if (!output || inputs.length === 0) {
  console.error('usage: node notices.mjs NPM_NOTICES OUTPUT ELF_FILE_OR_FOLDER...');
  process.exit(2);
}

const kCommonLicences = '/usr/share/common-licenses';
const kNpmHeader = 'Corvessa: open-source components\n';

function isElf(path) {
  try {
    const bytes = readFileSync(path).subarray(0, 4);
    return bytes.length === 4 && bytes.toString('latin1') === '\x7fELF';
  } catch {
    return false;
  }
}

function elfFiles(path) {
  const status = statSync(path, { throwIfNoEntry: false });
  if (!status) return [];
  if (status.isDirectory()) return readdirSync(path).sort().flatMap((name) => elfFiles(join(path, name)));
  return status.isFile() && isElf(path) ? [path] : [];
}

function run(program, args) {
  // ldd ends with status 1 when one of its files is no dynamic object; what it
  // found for the others is still on standard output.
  try {
    return execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 26 });
  } catch (error) {
    if (typeof error.stdout === 'string') return error.stdout;
    throw error;
  }
}

// The shared objects each file loads, its dependencies' included.
function loadedLibraries(files) {
  const libraries = new Set();
  for (const line of run('ldd', files).split('\n')) {
    const linked = /=>\s+(\/\S+)\s+\(/.exec(line) ?? /^\s+(\/\S+)\s+\(/.exec(line);
    if (linked) libraries.add(linked[1]);
  }
  return [...libraries];
}

// The same file under the other half of a merged /usr, as dpkg may know it.
function spellings(path) {
  const out = [path];
  if (path.startsWith('/usr/lib/')) out.push(path.slice(4));
  if (path.startsWith('/lib')) out.push('/usr' + path);
  const real = realpathSync(path);
  if (real !== path) out.push(...spellings(real).filter((p) => !out.includes(p)));
  return out;
}

// Path to the packages that ship it, for every path in dpkg's file lists
// (one read of them is much quicker than asking dpkg-query for each path).
function owners(paths) {
  const wanted = new Set(paths);
  const found = new Map();
  const info = '/var/lib/dpkg/info';
  for (const list of readdirSync(info).filter((name) => name.endsWith('.list'))) {
    const name = list.slice(0, -'.list'.length).replace(/:.*$/, '');
    for (const path of readFileSync(join(info, list), 'utf8').split('\n')) {
      if (!wanted.has(path)) continue;
      if (!found.has(path)) found.set(path, []);
      found.get(path).push(name);
    }
  }
  return found;
}

function packageRecords(names) {
  const records = new Map();
  const format = '${Package}\t${source:Package}\t${source:Version}\n';
  for (const line of run('dpkg-query', ['-W', '-f', format, ...names]).split('\n')) {
    const [name, source, version] = line.split('\t');
    if (name && names.includes(name)) records.set(name, { source, version });
  }
  return records;
}

function underline(text, char) {
  return `${text}\n${char.repeat(text.length)}\n`;
}

const files = [...new Set(inputs.flatMap(elfFiles))];
if (files.length === 0) {
  console.error(`notices: no program or library among ${inputs.join(' ')}`);
  process.exit(1);
}
const libraries = [...new Set([...files, ...loadedLibraries(files)])].sort();
const names = new Map(libraries.map((library) => [library, spellings(library)]));
const known = owners([...names.values()].flat());

// Source package to its binary packages and the libraries they provide.
const bySource = new Map();
const unowned = [];
const packagesOf = new Map();
for (const library of libraries) {
  const packages = names.get(library).map((spelling) => known.get(spelling)).find(Boolean);
  if (!packages) {
    // Our own programs, built here.
    if (!inputs.some((input) => library.startsWith(input))) unowned.push(library);
    continue;
  }
  for (const name of packages) {
    if (!packagesOf.has(name)) packagesOf.set(name, new Set());
    packagesOf.get(name).add(basename(library));
  }
}
const records = packageRecords([...packagesOf.keys()]);
for (const [name, provided] of packagesOf) {
  const record = records.get(name) ?? { source: name, version: '' };
  // A comma before the version: lintian takes "libdeflate 1.14" in the
  // program's copy of this file for an embedded zlib.
  const key = record.version ? `${record.source}, ${record.version}` : record.source;
  if (!bySource.has(key)) bySource.set(key, { packages: new Set(), libraries: new Set(), texts: new Map() });
  const entry = bySource.get(key);
  entry.packages.add(name);
  provided.forEach((library) => entry.libraries.add(library));
  const copyright = `/usr/share/doc/${name}/copyright`;
  if (existsSync(copyright)) {
    const text = readFileSync(copyright, 'utf8').trim();
    entry.texts.set(createHash('sha256').update(text).digest('hex'), text);
  }
}

const referred = new Set();
const sections = [...bySource.keys()].sort().map((key) => {
  const entry = bySource.get(key);
  const head = `${key} (Debian: ${[...entry.packages].sort().join(', ')})`;
  const texts = [...entry.texts.values()];
  for (const text of texts) {
    for (const match of text.matchAll(/\/usr\/share\/common-licenses\/([A-Za-z0-9.+_-]*[A-Za-z0-9+_-])/g)) {
      const file = join(kCommonLicences, match[1]);
      if (existsSync(file) && statSync(file).isFile()) referred.add(realpathSync(file));
    }
  }
  return (
    underline(head, '-') +
    `\nLibraries: ${[...entry.libraries].sort().join(', ')}\n\n` +
    (texts.length > 0 ? texts.join('\n\n') : 'No copyright file installed.') +
    '\n'
  );
});
const licences = [...referred].sort().map((file) => underline(`${file}`, '-') + '\n' + readFileSync(file, 'utf8').trim() + '\n');

const npm = existsSync(npmNotices) ? readFileSync(npmNotices, 'utf8') : '';
const text = [
  kNpmHeader,
  'Corvessa is built on the open-source components listed here, each with its\n' +
    'licence: the npm packages of its web UI, then the native libraries it loads,\n' +
    'with the copyright files of the Debian packages that provide them, and last\n' +
    'the licence texts those files refer to.\n',
  underline('Web UI (npm packages)', '=') + '\n' + (npm.startsWith(kNpmHeader) ? npm.slice(kNpmHeader.length) : npm).trim() + '\n',
  underline('Native libraries (Debian packages)', '=') + '\n' + sections.join('\n'),
  underline('Licence texts referred to above', '=') + '\n' + licences.join('\n'),
].join('\n');
writeFileSync(output, text);

if (unowned.length > 0) {
  console.error(`notices: no Debian package provides ${unowned.join(', ')}`);
  process.exit(1);
}
