// Whether the page's window is on screen, and word when that changes.
export type PageVisibility = {
  hidden(): boolean;
  onChange(callback: () => void): () => void;
};

export const documentVisibility: PageVisibility = {
  hidden: () => document.visibilityState === 'hidden',
  onChange(callback) {
    document.addEventListener('visibilitychange', callback);
    return () => document.removeEventListener('visibilitychange', callback);
  },
};

// One kind of reload (the status, the lists, ...). At most one runs; the
// requests made meanwhile join into a single run after it, since a burst of
// events asks the same question many times. A hidden page hears no events, so
// it only marks itself stale and reloads once when shown again.
export class Reload {
  private running: Promise<void> | null = null;
  private queued: Promise<void> | null = null;
  private stale = false;
  // A reload began for the showing under way.
  private served = false;

  constructor(
    private readonly load: () => Promise<unknown>,
    private readonly visibility: PageVisibility = documentVisibility,
  ) {}

  // Runs now, or right after the run under way.
  now(): Promise<void> {
    if (!this.running) return this.start();
    this.queued ??= this.running.then(() => {
      this.queued = null;
      return this.start();
    });
    return this.queued;
  }

  // For an event: now while shown, else when next shown.
  soon(): void {
    if (this.visibility.hidden()) this.stale = true;
    else void this.now();
  }

  // The window took the focus, which it does when shown: one reload serves
  // the showing, whichever of the two the page hears first.
  fresh(): Promise<void> {
    if (this.served) {
      this.served = false;
      return this.running ?? Promise.resolve();
    }
    this.served = this.visibility.hidden();
    this.stale = false;
    return this.now();
  }

  hidden(): void {
    this.stale = true;
    this.served = false;
  }

  shown(): void {
    if (this.served) {
      this.served = false;
      this.stale = false;
      return;
    }
    if (!this.stale) return;
    this.served = true;
    void this.now();
  }

  private start(): Promise<void> {
    if (!this.visibility.hidden()) this.stale = false;
    const run: Promise<void> = this.load().then(
      () => {},
      () => {},
    );
    this.running = run.then(() => {
      this.running = null;
    });
    return this.running;
  }
}

// Tells the reloads when the page is hidden and shown; returns the unsubscription.
export function followVisibility(reloads: Reload[], visibility: PageVisibility = documentVisibility): () => void {
  if (visibility.hidden()) for (const reload of reloads) reload.hidden();
  return visibility.onChange(() => {
    const hidden = visibility.hidden();
    for (const reload of reloads) {
      if (hidden) reload.hidden();
      else reload.shown();
    }
  });
}

// Runs `tick` every `ms` while the page is shown; a hidden page keeps no timer.
export function intervalWhileShown(tick: () => void, ms: number, visibility: PageVisibility = documentVisibility): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  const follow = () => {
    if (visibility.hidden()) {
      if (timer !== null) clearInterval(timer);
      timer = null;
    } else {
      timer ??= setInterval(tick, ms);
    }
  };
  follow();
  const stop = visibility.onChange(follow);
  return () => {
    stop();
    if (timer !== null) clearInterval(timer);
  };
}
