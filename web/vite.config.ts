import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { gzippedCodeBytes } from './tools/bundle_size.ts';
import { thirdPartyNotices } from './tools/notices.ts';

function reportSize(): Plugin {
  let outDir = '';
  return {
    name: 'corvessa-bundle-size',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const kib = gzippedCodeBytes(outDir) / 1024;
      console.log(`web bundle: scripts and styles ${kib.toFixed(1)} KiB gzipped`);
    },
  };
}

// "profiling" builds the same page with React's profiler in force, for the
// browser tests that count renders.
export default defineConfig(({ mode }) => ({
  resolve: mode === 'profiling' ? { alias: { 'react-dom/client': 'react-dom/profiling' } } : {},
  plugins: [thirdPartyNotices(), reportSize()],
  build: {
    outDir: mode === 'profiling' ? 'dist-profiling' : 'dist',
    emptyOutDir: true,
    // Nothing becomes a data URL: the page's policy allows data only for images.
    assetsInlineLimit: 0,
    // One script by design; its budget is checked by the browser tests.
    chunkSizeWarningLimit: 1024,
    modulePreload: { polyfill: false },
    // Fixed names: the bundle is embedded, so no cache needs busting.
    rollupOptions: {
      output: {
        entryFileNames: 'app.js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'app.css' : 'assets/[name][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
}));
