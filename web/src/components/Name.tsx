import { neutralised } from '../text/isolate';

// Beyond this a name is cut in its middle, keeping its end (the extension).
const kLongest = 255;
const kHead = 160;
const kTail = 60;

// A user's or a server's text shown on its own: isolated from the text
// around it, its bidi controls made visible, a very long one cut with the
// whole text as its tooltip.
export function Name({ text }: { text: string | null | undefined }) {
  const shown = neutralised(text ?? '');
  if (shown.length <= kLongest) return <bdi>{shown}</bdi>;
  const chars = [...shown];
  if (chars.length <= kLongest) return <bdi>{shown}</bdi>;
  return <bdi title={shown}>{`${chars.slice(0, kHead).join('')}…${chars.slice(-kTail).join('')}`}</bdi>;
}
