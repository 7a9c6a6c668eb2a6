import { useCallback, useRef, useState } from 'react';

// State that keeps its old value when an answer equal to it comes again, so
// an unchanged poll answer re-renders nothing.
export function useStableState<T>(initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const last = useRef(JSON.stringify(initial));
  const set = useCallback((next: T) => {
    const text = JSON.stringify(next);
    if (text === last.current) return;
    last.current = text;
    setValue(next);
  }, []);
  return [value, set];
}
