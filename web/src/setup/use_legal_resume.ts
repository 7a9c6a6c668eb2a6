import { useEffect, useRef, useState } from 'react';
import type { ServiceError } from '../bridge/types';

const kSoonMs = 60_000;
const kLaterMs = 900_000;

// Tries the sign-in again while the terms notice is shown: every minute for
// as long as the acceptance page counts as just opened, every quarter of an
// hour after that.
export function useLegalResume(
  active: boolean,
  deadline: number | null,
  resume: (current: () => boolean) => Promise<void>,
  onError: (error: ServiceError) => void,
) {
  const [attempt, setAttempt] = useState(0);
  const latest = useRef({ resume, onError });
  latest.current = { resume, onError };

  useEffect(() => {
    if (!active || deadline === null) return;
    let current = true;
    const wait = Date.now() < deadline ? kSoonMs : kLaterMs;
    const timer = setTimeout(() => {
      latest.current.resume(() => current).catch((rejection: ServiceError) => {
        if (!current) return;
        if (rejection?.kind === 'server' && rejection.code === 'legal_acceptance_required') setAttempt((n) => n + 1);
        else latest.current.onError(rejection?.kind ? rejection : { kind: 'internal' });
      });
    }, wait);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [active, deadline, attempt]);
}
