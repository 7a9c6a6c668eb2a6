import { useState } from 'react';
import type { ServiceError } from '../bridge/types';

// A switch that shows the new value at once and returns to the old one when
// the command fails, handing the failure to `onError`; `answer` may replace
// the value with the one in force.
export function useToggle(
  initial: boolean,
  save: (next: boolean) => Promise<boolean | void>,
  onError?: (error: ServiceError) => void,
) {
  const [value, setValue] = useState(initial);
  const change = (next: boolean) => {
    const old = value;
    setValue(next);
    save(next).then(
      (answer) => typeof answer === 'boolean' && setValue(answer),
      (rejection) => {
        setValue(old);
        onError?.(rejection as ServiceError);
      },
    );
  };
  return [value, change] as const;
}
