import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { installTransport, type Answer, type Call, type TransportSetup } from './transport';
import { servePage, type PageServer } from './server';
import { patienceMs } from './patience';

const kFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Debian's Chromium on a fresh profile, and the page served beside it.
export class TestBrowser {
  private constructor(
    private readonly context: BrowserContext,
    private readonly server: PageServer,
    private readonly profile: string,
  ) {}

  static async start(dist: string): Promise<TestBrowser> {
    const profile = mkdtempSync(join(tmpdir(), 'corvessa-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: kFlags,
      viewport: { width: 940, height: 640 },
      locale: 'it-IT',
    });
    context.setDefaultTimeout(patienceMs());
    return new TestBrowser(context, await servePage(dist), profile);
  }

  async open(
    setup: TransportSetup,
    options: { clock?: boolean; colorScheme?: 'light' | 'dark'; size?: { width: number; height: number } } = {},
  ) {
    const page = await this.context.newPage();
    if (options.size) await page.setViewportSize(options.size);
    await page.emulateMedia({ colorScheme: options.colorScheme ?? 'light', reducedMotion: 'reduce' });
    await page.addInitScript(installTransport, setup);
    if (options.clock) await page.clock.install();
    await page.goto(`${this.server.origin}/`);
    return new TestPage(page);
  }

  async close() {
    await this.context.close();
    await this.server.close();
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class TestPage {
  constructor(readonly page: Page) {}

  calls(cmd?: string): Promise<Call[]> {
    return this.page.evaluate((name) => window.__test.calls.filter((call) => !name || call.cmd === name), cmd);
  }

  async emit(name: string, payload: unknown = null) {
    await this.page.evaluate(([n, p]) => window.__test.emit(n as string, p), [name, payload] as const);
  }

  async answer(cmd: string, answer: Answer) {
    await this.page.evaluate(([c, a]) => window.__test.answer(c as string, a as Answer), [cmd, answer] as const);
  }

  async forget(cmd: string) {
    await this.page.evaluate((c) => window.__test.forget(c), cmd);
  }

  async settle(cmd: string, answer: Answer) {
    await this.page.evaluate(([c, a]) => window.__test.settle(c as string, a as Answer), [cmd, answer] as const);
  }

  async setHidden(hidden: boolean) {
    await this.page.evaluate((h) => window.__test.setHidden(h), hidden);
  }

  violations(): Promise<string[]> {
    return this.page.evaluate(() => window.__test.violations);
  }

  // Serious and critical findings of axe-core on the page as it is now.
  async accessibilityFindings(): Promise<string[]> {
    if (!(await this.page.evaluate(() => 'axe' in window))) await this.page.evaluate(axeSource);
    return this.page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const { violations } = await axe.run();
      return violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
  }

  async close() {
    await this.page.close();
  }
}
