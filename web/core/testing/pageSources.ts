// The page's own sources as text, for tests that check a rule over all of them.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const webRoot = join(__dirname, '../..');

/** The page's sources, tests and browser tests left out, web/-relative. */
export function pageSources(): Map<string, string> {
  const sources = new Map<string, string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      if (entry.startsWith('.') || ['node_modules', 'dist', 'test-results', 'e2e'].includes(entry)) continue;
      const full = join(dir, entry);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry) && !/\.test\.tsx?$/.test(entry)) sources.set(relative(webRoot, full), readFileSync(full, 'utf8'));
    }
  };
  walk(webRoot);
  return sources;
}
