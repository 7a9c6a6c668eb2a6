import { defineConfig } from 'vitest/config';
import { patienceMs } from './test/patience';

// The production bundle in headless Chromium, one file at a time.
export default defineConfig({
  test: {
    include: ['test/**/*.browser.test.ts'],
    environment: 'node',
    globalSetup: ['test/global_setup.ts'],
    testTimeout: patienceMs(300_000),
    hookTimeout: patienceMs(300_000),
    fileParallelism: false,
  },
});
