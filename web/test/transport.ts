// A bridge for the browser tests, put where the shell puts the native one: it
// records every command with its arguments, answers from fixtures and plays
// events. Runs inside the page, so it may use nothing from outside itself.

export type Answer = { ok: unknown } | { err: unknown } | { pending: true };

export type TransportSetup = {
  label: string;
  answers: Record<string, Answer>;
  // Local storage as the page finds it; absent leaves it as it is.
  storage?: Record<string, string>;
};

export type Call = { cmd: string; args: Record<string, unknown> };

export type TestControls = {
  calls: Call[];
  answer(cmd: string, answer: Answer): void;
  forget(cmd: string): void;
  emit(name: string, payload?: unknown): void;
  settle(cmd: string, answer: Answer): void;
  // Hides or shows the page, as the shell does with its window.
  setHidden(hidden: boolean): void;
  // Resolves with a value made in the page, as it is: no copy on the way.
  settleValue(cmd: string, value: unknown): void;
  violations: string[];
};

declare global {
  interface Window {
    __test: TestControls;
  }
}

export function installTransport(setup: TransportSetup): void {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const waiting: { cmd: string; resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  const answers = { ...setup.answers };
  const copy = (value: unknown) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  if (setup.storage) {
    localStorage.clear();
    for (const [key, value] of Object.entries(setup.storage)) localStorage.setItem(key, value);
  }

  const deliver = (answer: Answer, resolve: (value: unknown) => void, reject: (error: unknown) => void) => {
    if ('err' in answer) reject(copy(answer.err));
    else if ('ok' in answer) resolve(copy(answer.ok));
  };

  const controls: TestControls = {
    calls: [],
    violations: [],
    answer(cmd, answer) {
      answers[cmd] = answer;
    },
    forget(cmd) {
      delete answers[cmd];
    },
    emit(name, payload = null) {
      for (const callback of [...(listeners.get(name) ?? [])]) callback(copy(payload));
    },
    settle(cmd, answer) {
      const index = waiting.findIndex((entry) => entry.cmd === cmd);
      if (index < 0) throw new Error(`no ${cmd} waiting`);
      const [entry] = waiting.splice(index, 1);
      deliver(answer, entry!.resolve, entry!.reject);
    },
    setHidden(hidden) {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      document.dispatchEvent(new Event('visibilitychange'));
    },
    settleValue(cmd, value) {
      const index = waiting.findIndex((entry) => entry.cmd === cmd);
      if (index < 0) throw new Error(`no ${cmd} waiting`);
      waiting.splice(index, 1)[0]!.resolve(value);
    },
  };
  window.__test = controls;
  document.addEventListener('securitypolicyviolation', (event) => {
    controls.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  window.__CORVESSA__ = Object.freeze({
    label: setup.label,
    invoke(cmd: string, args: Record<string, unknown> = {}) {
      controls.calls.push({ cmd, args: copy(args) });
      return new Promise((resolve, reject) => {
        const answer = answers[cmd];
        // The shell's own words for a command it does not know: a plain string.
        if (!answer) return setTimeout(() => reject(`command ${cmd} not found`));
        if ('pending' in answer) return waiting.push({ cmd, resolve, reject });
        setTimeout(() => deliver(answer, resolve, reject));
      });
    },
    listen(name: string, callback: (payload: unknown) => void) {
      let callbacks = listeners.get(name);
      if (!callbacks) listeners.set(name, (callbacks = new Set()));
      callbacks.add(callback);
      return () => void callbacks.delete(callback);
    },
  });
}
