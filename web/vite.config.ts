import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The service origins live in one file shared with the native build (config/hosts.env);
// MERIVANE_HOSTS_ENV may name another copy (tests point the origins at local stubs).
function readHostsEnv(): Record<string, string> {
  const path = process.env.MERIVANE_HOSTS_ENV ?? fileURLToPath(new URL('../config/hosts.env', import.meta.url));
  const values: Record<string, string> = {};
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const m = /^\s*([A-Z_][A-Z0-9_]*)\s*=\s*(.*?)\s*$/.exec(line);
    if (m) values[m[1]] = m[2].replace(/^"(.*)"$/, '$1');
  }
  return values;
}

const hosts = readHostsEnv();
const hostConstants = ['SYNC_SERVER_ORIGIN', 'WEATHER_ORIGIN', 'IP_GEOLOCATION_ORIGIN'];

// The build must give exactly the files the host embeds: the page shell, one main bundle, the
// four plug-in binding chunks, one style sheet and the public files. So: no vendor split, no
// inlined assets, no module-preload polyfill, and every script named index-<hash>.js.
export default defineConfig({
  // The utility classes the sources use are written into the style sheet (screens/styles/index.css).
  plugins: [tailwindcss(), react()],
  define: Object.fromEntries(
    hostConstants.map((name) => [`import.meta.env.VITE_${name}`, JSON.stringify(hosts[name] ?? '')]),
  ),
  build: {
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
});
