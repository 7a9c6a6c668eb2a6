import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { build } from 'vite';

declare module 'vitest' {
  export interface ProvidedContext {
    dist: string;
    profilingDist: string;
  }
}

const root = fileURLToPath(new URL('..', import.meta.url));

async function buildInto(outDir: string, mode: string) {
  // The test runner's NODE_ENV would give React's development build.
  const environment = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({ root, mode, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  } finally {
    process.env.NODE_ENV = environment;
  }
}

// The bundle the application embeds (built here when not given), and the
// same page with React's profiler, which only the render counts use.
export default async function setup(project: TestProject) {
  let dist = process.env.CORVESSA_WEB_DIST;
  if (!dist || !existsSync(join(dist, 'index.html'))) {
    dist = join(root, 'dist');
    await buildInto(dist, 'production');
  }
  const profilingDist = mkdtempSync(join(tmpdir(), 'corvessa-web-profiling-'));
  await buildInto(profilingDist, 'profiling');
  project.provide('dist', resolve(dist));
  project.provide('profilingDist', profilingDist);
}
