import { useState } from 'react';

// A switch that shows the new value at once and returns to the old one when
// the command fails; `answer` may replace the value with the one in force.
export function useToggle(initial: boolean, save: (next: boolean) => Promise<boolean | void>) {
  const [value, setValue] = useState(initial);
  const change = (next: boolean) => {
    const old = value;
    setValue(next);
    save(next).then(
      (answer) => typeof answer === 'boolean' && setValue(answer),
      () => setValue(old),
    );
  };
  return [value, change] as const;
}
