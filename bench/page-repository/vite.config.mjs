// Builds the bench page on its own; the page's real build never sees it.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export default {
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  // Keep Vite's cache out of the source tree.
  cacheDir: join(tmpdir(), 'merivane-bench-page-repository-vite'),
  build: { emptyOutDir: true, target: 'es2022', minify: true },
};
