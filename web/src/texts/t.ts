import type { TextArgs } from '../text/translate';

// The text function a helper writes with: `tr` in the page, a stand-in in tests.
export type T = (key: string, args?: TextArgs) => string;
