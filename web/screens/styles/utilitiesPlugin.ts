// Build step of the style sheet: scans the page's sources for class names and writes the
// matching utilities into index.css at its marker, in the dev server and in the build alike.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import type { Plugin, ViteDevServer } from 'vite';
import { extractCandidates, generateUtilities, unknownClassNames } from './utilities';

export const UTILITIES_MARKER = '/* @merivane-utilities */';

const SKIP_DIRS = new Set(['node_modules', 'dist', 'e2e', 'test-results', '.vite']);
const SOURCE = /\.(tsx?|html)$/;
const TEST = /\.test\.tsx?$/;

/** Every source file of the page that may name classes. The preview only counts in development. */
export function scanSources(root: string, includePreview: boolean, unknown?: Map<string, string[]>): Set<string> {
  const candidates = new Set<string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      if (entry.startsWith('.') || SKIP_DIRS.has(entry)) continue;
      const full = join(dir, entry);
      const rel = relative(root, full).split(sep).join('/');
      if (!includePreview && rel.startsWith('screens/preview')) continue;
      if (statSync(full).isDirectory()) walk(full);
      else if (SOURCE.test(entry) && !TEST.test(entry) && !rel.startsWith('screens/styles/')) {
        const text = readFileSync(full, 'utf8');
        for (const c of extractCandidates(text)) candidates.add(c);
        if (unknown && entry.endsWith('.tsx')) {
          const bad = unknownClassNames(text);
          if (bad.length) unknown.set(rel, bad);
        }
      }
    }
  };
  walk(root);
  return candidates;
}

const isSheet = (id: string) => id.split('?')[0].replace(/\\/g, '/').endsWith('/screens/styles/index.css');

export function merivaneUtilities(): Plugin {
  let root = process.cwd();
  let dev = false;
  let server: ViteDevServer | undefined;
  return {
    name: 'merivane-utilities',
    enforce: 'pre',
    configResolved(config) {
      root = config.root;
      dev = config.command === 'serve';
    },
    configureServer(s) {
      server = s;
    },
    transform(code, id) {
      if (!isSheet(id) || !code.includes(UTILITIES_MARKER)) return null;
      const unknown = new Map<string, string[]>();
      const utilities = generateUtilities(scanSources(root, dev, unknown));
      // A class nobody defines styles nothing; say so where the author will see it.
      for (const [file, names] of unknown) this.warn(`unknown class names in ${file}: ${names.join(' ')}`);
      return { code: code.replace(UTILITIES_MARKER, utilities), map: null };
    },
    handleHotUpdate(ctx) {
      if (!server || !/\.(tsx?)$/.test(ctx.file)) return;
      const sheets = [...server.moduleGraph.idToModuleMap.values()].filter((m) => m.id && isSheet(m.id));
      for (const m of sheets) server.moduleGraph.invalidateModule(m);
      return [...ctx.modules, ...sheets];
    },
  };
}
