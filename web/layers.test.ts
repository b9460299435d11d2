// The page's layers: data flows one way, screens → stores → repository and sync engine, so a
// lower layer never imports a higher one. This reads the import lines of every page source and
// names each import that goes up, and each import circle through the sync engine (the stores
// reach it through their write path, so it must reach them only through its registry).
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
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

// Imports that load code at run time: not `import type` / `export type`, whose lines go away in
// the build.
const RUNTIME_IMPORT = /(?:^|\n)\s*(?:import|export)\s(?!type\s)[^;]*?from\s+['"]([^'"]+)['"]|(?:^|\n)\s*import\s+['"]([^'"]+)['"]/g;

/** The source a web/-relative import target names: itself, or with .ts, .tsx or /index.ts. */
function resolveTarget(target: string, exists: (file: string) => boolean): string | null {
  for (const file of [target, `${target}.ts`, `${target}.tsx`, `${target}/index.ts`]) if (exists(file)) return file;
  return null;
}

/**
 * The shortest chain of run-time imports from `start` back to itself, as "a → b → … → a"; null
 * when no circle passes through it.
 */
function importCircle(sources: ReadonlyMap<string, string>, start: string): string | null {
  const next = (file: string): string[] => {
    const out: string[] = [];
    for (const m of (sources.get(file) ?? '').matchAll(RUNTIME_IMPORT)) {
      const spec = m[1] ?? m[2];
      if (!spec.startsWith('.')) continue;
      const target = resolveTarget(normalize(join(dirname(file), spec)).split('\\').join('/'), (f) => sources.has(f));
      if (target) out.push(target);
    }
    return out;
  };
  // Breadth first, so the chain named is one of the shortest.
  const cameFrom = new Map<string, string>();
  const queue = [start];
  for (let i = 0; i < queue.length; i++) {
    for (const target of next(queue[i])) {
      if (target === start) {
        const chain = [start];
        for (let at: string | undefined = queue[i]; at !== start && at; at = cameFrom.get(at)) chain.unshift(at);
        return [start, ...chain].join(' → ');
      }
      if (!cameFrom.has(target)) {
        cameFrom.set(target, queue[i]);
        queue.push(target);
      }
    }
  }
  return null;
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

describe('import circles through the sync engine', () => {
  it('names the shortest circle, ignoring type-only imports', () => {
    const fixture = new Map([
      ['core/sync/engine.ts', "import type { T } from '../stores/taskStore';\nimport { load } from '../hydrate/hydrate';\nimport { repo } from '../db/repository';"],
      ['core/hydrate/hydrate.ts', "import { useTaskStore } from '../stores/taskStore';"],
      ['core/stores/taskStore.ts', "import { enqueue } from './recordFamily';\nexport type { X } from '../sync/engine';"],
      ['core/stores/recordFamily.ts', "import { useSyncStore } from './syncStore';"],
      ['core/stores/syncStore.ts', "export { useSyncStore } from '../sync/engine';"],
      ['core/db/repository.ts', "import { x } from './types';"],
      ['core/db/types.ts', ''],
    ]);
    expect(importCircle(fixture, 'core/sync/engine.ts')).toBe(
      'core/sync/engine.ts → core/hydrate/hydrate.ts → core/stores/taskStore.ts → core/stores/recordFamily.ts → core/stores/syncStore.ts → core/sync/engine.ts',
    );
    fixture.set('core/sync/engine.ts', "import { repo } from '../db/repository';");
    expect(importCircle(fixture, 'core/sync/engine.ts')).toBeNull();
  });

  it('the engine reaches the stores only through its registry', () => {
    expect(existsSync(join(__dirname, 'core/sync/engine.ts'))).toBe(true);
    expect(importCircle(pageSources(__dirname), 'core/sync/engine.ts')).toBeNull();
  });
});
