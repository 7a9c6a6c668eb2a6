// The wait until a retry, in whole seconds rounded up: "45 s", "2 min";
// none once the time has come.
export function retryWait(atMs: number, nowMs: number): string | undefined {
  const seconds = Math.ceil((atMs - nowMs) / 1000);
  if (seconds <= 0) return undefined;
  return seconds < 60 ? `${seconds} s` : `${Math.ceil(seconds / 60)} min`;
}
