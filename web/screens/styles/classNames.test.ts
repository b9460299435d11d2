// A class name in the markup that the style sheet does not produce styles nothing, silently.
// These tests compile the real sheet with the utility library for the class names written in
// the page's sources and name every one that comes out without a rule.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
import { compile } from 'tailwindcss';
import { describe, expect, it } from 'vitest';

const stylesDir = __dirname;
const webRoot = resolve(stylesDir, '..', '..');
const require = createRequire(import.meta.url);

async function loadStylesheet(id: string, base: string) {
  const path = id.startsWith('tailwindcss')
    ? require.resolve(id === 'tailwindcss' ? 'tailwindcss/index.css' : id)
    : resolve(base, id);
  return { path, base: dirname(path), content: readFileSync(path, 'utf8') };
}

/** The sheet as the build makes it, for exactly these class names. */
async function buildSheet(classNames: Iterable<string>): Promise<string> {
  const compiler = await compile(readFileSync(join(stylesDir, 'index.css'), 'utf8'), { base: stylesDir, loadStylesheet });
  return compiler.build([...classNames]);
}

const selectorOf = (name: string) => '.' + name.replace(/[^\w-]/g, (c) => `\\${c}`);

/** The names among `classNames` for which the sheet has no rule. */
async function unknownClasses(classNames: Iterable<string>): Promise<string[]> {
  const names = [...new Set(classNames)];
  const css = await buildSheet(names);
  return names.filter((name) => !new RegExp(`${selectorOf(name).replace(/[\\.[\]()+*?^$|]/g, '\\$&')}(?![\\w-])`).test(css));
}

// A string compared with something is a value, not a class list (status === 'error' ? ...).
const COMPARED_BEFORE = /[=!]==?\s*$/;
const COMPARED_AFTER = /^\s*[=!]==?/;

/** Index of the quote that closes the string or template opened at `open`. */
function stringEnd(text: string, open: number): number {
  const quote = text[open];
  for (let i = open + 1; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === quote) return i;
    else if (quote === '`' && text[i] === '$' && text[i + 1] === '{') i = closingBrace(text, i + 1);
  }
  return text.length;
}

/** Index of the brace that closes the one at `open`, strings and templates skipped. */
function closingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === '`') i = stringEnd(text, i);
    else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return i;
  }
  return text.length;
}

const addNames = (text: string, out: Set<string>) => text.split(/\s+/).forEach((n) => n && out.add(n));

/** Class names in the string literals of an expression, the fixed parts of templates included. */
function classesInExpression(expr: string, out: Set<string>): void {
  for (let i = 0; i < expr.length; i++) {
    const quote = expr[i];
    if (quote !== "'" && quote !== '"' && quote !== '`') continue;
    const end = stringEnd(expr, i);
    if (!COMPARED_BEFORE.test(expr.slice(0, i)) && !COMPARED_AFTER.test(expr.slice(end + 1))) {
      let fixed = '';
      for (let j = i + 1; j < end; j++) {
        if (quote === '`' && expr[j] === '$' && expr[j + 1] === '{') {
          const close = closingBrace(expr, j + 1);
          classesInExpression(expr.slice(j + 2, close), out);
          fixed += ' ';
          j = close;
        } else fixed += expr[j];
      }
      addNames(fixed, out);
    }
    i = end;
  }
}

/**
 * Class names written literally in a source: className="…", className={…} (every string in the
 * expression that is not compared with something) and `const somethingClass = …;`.
 */
function literalClassNames(source: string): Set<string> {
  const out = new Set<string>();
  for (const m of source.matchAll(/className=(?:"([^"]*)"|\{)/g)) {
    const open = m.index! + m[0].length - 1;
    if (m[1] !== undefined) addNames(m[1], out);
    else classesInExpression(source.slice(open + 1, closingBrace(source, open)), out);
  }
  for (const m of source.matchAll(/const \w*Class(?:Name)? = ([^;]*);/g)) classesInExpression(m[1], out);
  return out;
}

const SKIP_DIRS = new Set(['node_modules', 'dist', 'e2e', 'test-results']);

/** Every page source that ships (tests left out), relative path → its literal class names. */
function pageSources(root: string): Map<string, Set<string>> {
  const found = new Map<string, Set<string>>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      if (entry.startsWith('.') || SKIP_DIRS.has(entry)) continue;
      const full = join(dir, entry);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry) && !/\.test\.tsx?$/.test(entry)) {
        const names = literalClassNames(readFileSync(full, 'utf8'));
        if (names.size) found.set(relative(root, full), names);
      }
    }
  };
  walk(root);
  return found;
}

describe('class names in the markup', () => {
  it('finds the literal class names of attributes, expressions and class constants', () => {
    const source = `
      <div className="btn  btn-primary" />
      <p className={\`card \${open ? 'bg-white' : \`px-2 \${dim ? "sm:hidden" : ''}\`} pt-3\`} />
      <i className={status === 'error' ? 'text-red-500' : 'nums'} />
      const rowClass = selected ? 'bg-brand-50' : '';
      const label = 'not a class';`;
    expect([...literalClassNames(source)].sort()).toEqual(
      ['bg-brand-50', 'bg-white', 'btn', 'btn-primary', 'card', 'nums', 'pt-3', 'px-2', 'sm:hidden', 'text-red-500'].sort(),
    );
  });

  it('names the classes the sheet does not produce', async () => {
    const fixture = `<div className="btn flex px-4 bg-slate-100 colour-red hover:bg-brand-700 dark:bg-slate-900/40 pinned:opacity-100" />
      <p className="bg-purple-500 text-[11px] mt-huge group group-hover:opacity-100 max-sm:hidden" />`;
    expect(await unknownClasses(literalClassNames(fixture))).toEqual(['colour-red', 'bg-purple-500', 'mt-huge']);
  });

  it('every class written in the page exists in the sheet', async () => {
    const sources = pageSources(webRoot);
    const unknown = new Set(await unknownClasses([...sources.values()].flatMap((names) => [...names])));
    const offenders = [...sources]
      .map(([file, names]) => [file, [...names].filter((n) => unknown.has(n))] as const)
      .filter(([, names]) => names.length > 0);
    expect(offenders).toEqual([]);
  });
});
