import type { TextArgs } from './translate';

// Names and paths come from users and servers: bidi controls inside them must
// not reorder the text around them nor make a name read as another.

const kFirstStrongIsolate = '\u2068';
const kPopIsolate = '\u2069';
const kShownControl = '\uFFFD';
// Marks, embeddings, overrides and the directed isolates.
const kControl = /[\u061C\u200E\u200F\u202A-\u202E\u2066\u2067]/;
const kAnyControl = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

// The text with every bidi control shown as a replacement mark; balanced
// first-strong isolates stay, since the page's own texts nest names so.
export function neutralised(text: string): string {
  if (!kAnyControl.test(text)) return text;
  const chars = [...text];
  const open: number[] = [];
  for (const [i, c] of chars.entries()) {
    if (c === kFirstStrongIsolate) open.push(i);
    else if (c === kPopIsolate && open.length > 0) open.pop();
    else if (c === kPopIsolate || kControl.test(c)) chars[i] = kShownControl;
  }
  for (const i of open) chars[i] = kShownControl;
  return chars.join('');
}

// The text in an isolate of its own, for a place inside another text.
export const isolated = (text: string) => `${kFirstStrongIsolate}${neutralised(text)}${kPopIsolate}`;

// Every text argument isolated; numbers stay as they are.
export function isolatedArgs(args: TextArgs | undefined): TextArgs | undefined {
  if (!args) return args;
  return Object.fromEntries(Object.entries(args).map(([name, value]) => [name, typeof value === 'string' ? isolated(value) : value]));
}
