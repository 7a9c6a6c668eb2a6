import type { ServiceError } from './types';

// What the shell puts into every page of ours before its scripts run.
export type NativeBridge = {
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(name: string, callback: (payload: unknown) => void): () => void;
};

declare global {
  interface Window {
    __CORVESSA__?: NativeBridge;
  }
}

export function nativeBridge(): NativeBridge | undefined {
  return window.__CORVESSA__;
}

// A command error is an object tagged "kind"; anything else (the shell's
// argument error, an unknown command) counts as an internal failure.
export function normaliseError(rejection: unknown): ServiceError {
  if (rejection !== null && typeof rejection === 'object' && 'kind' in rejection) {
    const kind = (rejection as { kind: unknown }).kind;
    if (typeof kind === 'string') return rejection as ServiceError;
  }
  return { kind: 'internal' };
}

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) throw { kind: 'internal' } satisfies ServiceError;
  try {
    return (await bridge.invoke(cmd, args)) as T;
  } catch (rejection) {
    throw normaliseError(rejection);
  }
}

export function listen(name: string, callback: (payload: unknown) => void): () => void {
  return nativeBridge()?.listen(name, callback) ?? (() => {});
}
