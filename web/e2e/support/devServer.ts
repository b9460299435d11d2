/**
 * The page's sources served by an in-process Vite dev server on a free loopback port, for
 * browser tests that load one module or one preview page rather than the whole app.
 *
 *   const dev = await startDevServer();
 *   await page.goto(`${dev.origin}/screens/preview/index.html`);
 *   await page.evaluate(async () => (await import('/features/countdown/shareImage.ts')).shareTemplates);
 *   await dev.close();
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'vite';
import { freePort } from './ports';

export const webRoot = fileURLToPath(new URL('../..', import.meta.url));

export interface DevServer {
  origin: string;
  close(): Promise<void>;
}

/** `root` defaults to the page's folder; a bundled caller that lives elsewhere passes it. */
export async function startDevServer(root = webRoot): Promise<DevServer> {
  const port = await freePort();
  const cacheDir = mkdtempSync(path.join(tmpdir(), 'merivane-vite-cache-'));
  const vite = await createServer({
    root,
    configFile: false,
    cacheDir,
    logLevel: 'error',
    plugins: [tailwindcss(), react()],
    server: { host: '127.0.0.1', port, strictPort: true, hmr: false, watch: null },
  });
  await vite.listen();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: async () => {
      await vite.close();
      rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}
