import type { T } from '../texts/t';

// A text function that shows which key was asked for, with its arguments.
export const echo: T = (key, args) =>
  args && Object.keys(args).length ? `${key} ${JSON.stringify(args)}` : key;
