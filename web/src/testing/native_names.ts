import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The names the native side writes, read from its sources, so that a name
// added there is walked here too.

const read = (path: string) => readFileSync(fileURLToPath(new URL(`../../../libs/${path}`, import.meta.url)), 'utf8');
const quoted = (text: string) => [...text.matchAll(/"([a-z_]+)"/g)].map((m) => m[1]!);
const snake = (name: string) => name.replace(/^k/, '').replace(/[A-Z]/g, (c, at: number) => (at > 0 ? '_' : '') + c.toLowerCase());

// The strings of the array declared as `name` in `path`.
export function arrayNames(path: string, name: string): string[] {
  const body = new RegExp(`${name}[^{]*\\{([^}]*)\\}`).exec(read(path));
  if (!body) throw new Error(`no ${name} in ${path}`);
  return quoted(body[1]!);
}

// The enumerators of `enum class name` in `path`, as the JSON writes them.
export function enumNames(path: string, name: string): string[] {
  const body = new RegExp(`enum class ${name}\\b[^{]*\\{([^}]*)\\}`).exec(read(path));
  if (!body) throw new Error(`no enum ${name} in ${path}`);
  return [...body[1]!.replace(/\/\/[^\n]*/g, '').matchAll(/\bk[A-Z]\w*/g)].map((m) => snake(m[0]));
}
