import { describe, expect, it } from 'vitest';
import { followVisibility, intervalWhileShown, Reload, type PageVisibility } from './reloads';

class FakeVisibility implements PageVisibility {
  private listeners = new Set<() => void>();
  constructor(private isHidden: boolean) {}
  hidden() {
    return this.isHidden;
  }
  onChange(callback: () => void) {
    this.listeners.add(callback);
    return () => this.listeners.delete(callback);
  }
  set(hidden: boolean) {
    this.isHidden = hidden;
    for (const listener of [...this.listeners]) listener();
  }
  get subscribed() {
    return this.listeners.size;
  }
}

// A load that ends only when the test says so.
function heldLoad() {
  const ends: (() => void)[] = [];
  let started = 0;
  return {
    load: () =>
      new Promise<void>((resolve) => {
        started++;
        ends.push(resolve);
      }),
    get started() {
      return started;
    },
    async end() {
      ends.shift()?.();
      await new Promise((resolve) => setTimeout(resolve));
    },
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve));

describe('reloads', () => {
  it('a hidden page makes no reload per event, and one when shown', async () => {
    const page = new FakeVisibility(false);
    const loads = heldLoad();
    const reload = new Reload(loads.load, page);
    const stop = followVisibility([reload], page);
    page.set(true);
    for (let i = 0; i < 500; i++) reload.soon();
    await settled();
    expect(loads.started).toBe(0);

    page.set(false);
    await settled();
    expect(loads.started).toBe(1);
    await loads.end();
    expect(loads.started).toBe(1);
    stop();
  });

  it('a page hidden while nothing happened still reloads once when shown, as it heard no events', async () => {
    const page = new FakeVisibility(true);
    const loads = heldLoad();
    const stop = followVisibility([new Reload(loads.load, page)], page);
    page.set(false);
    await settled();
    expect(loads.started).toBe(1);
    page.set(false);
    await loads.end();
    expect(loads.started).toBe(1);
    stop();
    expect(page.subscribed).toBe(0);
  });

  it('keeps one reload in flight and folds the requests meanwhile into one more', async () => {
    const page = new FakeVisibility(false);
    const loads = heldLoad();
    const reload = new Reload(loads.load, page);
    const first = reload.now();
    const joined = [reload.now(), reload.now()];
    for (let i = 0; i < 100; i++) reload.soon();
    expect(joined[0]).toBe(joined[1]);
    await settled();
    expect(loads.started).toBe(1);

    await loads.end();
    await first;
    expect(loads.started).toBe(2);
    await loads.end();
    await Promise.all(joined);
    expect(loads.started).toBe(2);
    // Idle again: the next request runs at once.
    reload.soon();
    expect(loads.started).toBe(3);
  });

  it('a failed load lets the next one run', async () => {
    const page = new FakeVisibility(false);
    let calls = 0;
    const reload = new Reload(() => {
      calls++;
      return Promise.reject(new Error('no answer'));
    }, page);
    await reload.now();
    await reload.now();
    expect(calls).toBe(2);
  });

  it('a hidden page keeps no timer', () => {
    const page = new FakeVisibility(false);
    const live = new Set<unknown>();
    const realSet = globalThis.setInterval;
    const realClear = globalThis.clearInterval;
    globalThis.setInterval = ((fn: () => void, ms: number) => {
      const id = realSet(fn, ms);
      live.add(id);
      return id;
    }) as typeof setInterval;
    globalThis.clearInterval = ((id: ReturnType<typeof setInterval>) => {
      live.delete(id);
      realClear(id);
    }) as typeof clearInterval;
    try {
      const stop = intervalWhileShown(() => {}, 10_000, page);
      expect(live.size).toBe(1);
      page.set(true);
      expect(live.size).toBe(0);
      page.set(false);
      page.set(false);
      expect(live.size).toBe(1);
      stop();
      expect(live.size).toBe(0);
    } finally {
      globalThis.setInterval = realSet;
      globalThis.clearInterval = realClear;
    }
  });
});

describe('a window shown and focused', () => {
  for (const order of [['shown', 'focus'], ['focus', 'shown']]) {
    it(`reloads once, heard as ${order.join(' then ')}`, async () => {
      const page = new FakeVisibility(false);
      const loads = heldLoad();
      const reload = new Reload(loads.load, page);
      const stop = followVisibility([reload], page);
      page.set(true);
      reload.soon();
      for (const step of order) {
        if (step === 'shown') page.set(false);
        else void reload.fresh();
        await loads.end();
      }
      expect(loads.started).toBe(1);
      // A later focus, with the window still shown, looks again.
      void reload.fresh();
      expect(loads.started).toBe(2);
      stop();
    });
  }
});
