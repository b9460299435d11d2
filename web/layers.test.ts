// @vitest-environment node
// The page's layers: data flows one way, screens → stores → repository and sync engine, so a
// lower layer never imports a higher one. This reads the import lines of every page source and
// names each import that goes up.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

/** Folder (relative to web/) → the folders its files may not import from. */
const FORBIDDEN: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['core/domain/', ['core/stores/']],
  ['core/', ['screens/', 'features/', 'account/', 'location/', 'app/']],
  ['screens/', ['account/', 'app/']],
  ['features/', ['app/']],
  ['account/', ['app/']],
  ['location/', ['app/']],
];

const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+['"]([^'"]+)['"]|(?:^|\n)\s*import\s+['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)|\bvi\.mock\(\s*['"]([^'"]+)['"]/g;

/** The web/-relative targets of a file's relative imports. */
function importsOf(file: string, source: string): string[] {
  const out: string[] = [];
  for (const m of source.matchAll(IMPORT)) {
    const spec = m[1] ?? m[2] ?? m[3] ?? m[4];
    if (spec.startsWith('.')) out.push(normalize(join(dirname(file), spec)).split('\\').join('/'));
  }
  return out;
}

/** "file imports target" for every import that goes up a layer. */
function layerViolations(sources: ReadonlyMap<string, string>): string[] {
  const out: string[] = [];
  for (const [file, source] of sources) {
    for (const target of importsOf(file, source)) {
      const rule = FORBIDDEN.filter(([from]) => file.startsWith(from)).flatMap(([, banned]) => banned);
      if (rule.some((banned) => target.startsWith(banned))) out.push(`${file} imports ${target}`);
    }
  }
  return out;
}

const SKIP_DIRS = new Set(['node_modules', 'dist', 'test-results']);

function pageSources(root: string): Map<string, string> {
  const sources = new Map<string, string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      if (entry.startsWith('.') || SKIP_DIRS.has(entry)) continue;
      const full = join(dir, entry);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry)) sources.set(relative(root, full).split('\\').join('/'), readFileSync(full, 'utf8'));
    }
  };
  walk(root);
  return sources;
}

describe('page layers', () => {
  it('names every import that goes up, static, dynamic or mocked', () => {
    const fixture = new Map([
      ['core/stores/taskStore.ts', "import { x } from '../domain/dates';\nimport { Row } from '../../screens/dayPanel/Row';"],
      ['core/domain/rules.ts', "import { useTaskStore } from '../stores/taskStore';"],
      ['core/sync/engine.ts', "const m = await import('../../app/SyncLoop');"],
      ['screens/month/MonthGrid.tsx', "import '../../account/login/LoginPage';\nimport { t } from '../../core/stores/taskStore';"],
      ['features/notes/NotesPage.tsx', "export { a } from '../../app/slots';"],
      ['app/AppShell.tsx', "import { MonthGrid } from '../screens/month/MonthGrid';"],
      ['core/stores/taskStore.test.ts', "vi.mock('../../app/testing');"],
    ]);
    expect(layerViolations(fixture)).toEqual([
      'core/stores/taskStore.ts imports screens/dayPanel/Row',
      'core/domain/rules.ts imports core/stores/taskStore',
      'core/sync/engine.ts imports app/SyncLoop',
      'screens/month/MonthGrid.tsx imports account/login/LoginPage',
      'features/notes/NotesPage.tsx imports app/slots',
      'core/stores/taskStore.test.ts imports app/testing',
    ]);
  });

  it('no page source imports up a layer', () => {
    expect(layerViolations(pageSources(__dirname))).toEqual([]);
  });
});
