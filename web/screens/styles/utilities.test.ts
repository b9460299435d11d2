import { readFileSync } from 'node:fs';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { oklchPalette, paletteRgb, rgbaHex } from './palette';
import { extractCandidates, generateUtilities, unknownClassNames, utilityRule } from './utilities';
import { scanSources } from './utilitiesPlugin';

const css = (cls: string) => utilityRule(cls)?.css ?? null;

describe('utility classes', () => {
  it.each([
    ['p-4', '.p-4 { padding: calc(var(--spacing) * 4); }'],
    ['px-2.5', 'padding-left: calc(var(--spacing) * 2.5); padding-right: calc(var(--spacing) * 2.5);'],
    ['-mt-1', 'margin-top: calc(calc(var(--spacing) * 1) * -1);'],
    ['mx-auto', 'margin-left: auto; margin-right: auto;'],
    ['h-11', 'height: calc(var(--spacing) * 11);'],
    ['w-1/2', 'width: 50%;'],
    ['w-[240px]', 'width: 240px;'],
    ['max-w-sm', 'max-width: var(--container-sm);'],
    ['max-h-[85dvh]', 'max-height: 85dvh;'],
    ['z-[60]', 'z-index: 60;'],
    ['text-sm', 'font-size: var(--text-sm); line-height: var(--text-sm--line-height);'],
    ['text-[11px]', 'font-size: 11px;'],
    ['text-slate-800', 'color: var(--color-slate-800);'],
    ['bg-brand-600', 'background-color: var(--color-brand-600);'],
    ['border-slate-200', 'border-color: var(--color-slate-200);'],
    ['border-t', 'border-top-width: 1px;'],
    ['rounded-2xl', 'border-radius: var(--radius-2xl);'],
    ['rounded-t-2xl', 'border-top-left-radius: var(--radius-2xl); border-top-right-radius: var(--radius-2xl);'],
    ['shadow-pop', '--mv-shadow: var(--shadow-pop);'],
    ['bottom-[calc(3.5rem+env(safe-area-inset-bottom)+0.75rem)]', 'bottom: calc(3.5rem + env(safe-area-inset-bottom) + 0.75rem);'],
    ['max-h-[calc(100dvh-1.5rem)]', 'max-height: calc(100dvh - 1.5rem);'],
    ['[overscroll-behavior:contain]', 'overscroll-behavior: contain;'],
  ])('%s', (cls, expected) => {
    expect(css(cls)).toContain(expected);
  });

  it('wraps responsive and hover variants and escapes the selector', () => {
    expect(css('sm:px-5')).toBe('@media (min-width: 40rem) { .sm\\:px-5 { padding-left: calc(var(--spacing) * 5); padding-right: calc(var(--spacing) * 5); } }');
    expect(css('hover:bg-slate-100')).toMatch(/^@media \(hover: hover\) \{ \.hover\\:bg-slate-100:hover \{/);
    expect(css('lg:hidden')).toContain('@media (min-width: 64rem) { .lg\\:hidden { display: none; } }');
    expect(css('group-hover:opacity-100')).toContain('.group:hover .group-hover\\:opacity-100');
  });

  it('mixes a colour with opacity in OKLab and falls back to hex with alpha', () => {
    const rule = css('bg-slate-900/40')!;
    expect(rule).toContain('.bg-slate-900\\/40 { background-color: #0f172b66; }');
    expect(rule).toContain('@supports (color: color-mix(in lab, red, red))');
    expect(rule).toContain('color-mix(in oklab, var(--color-slate-900) 40%, transparent)');
  });

  it.each(['foo', 'p-', 'p-3.3', 'bg-purple-500', 'text-slate-950', 'hover:', 'wobble:p-2', 'constructor', 'toString', 'bg-[url(x)]', 'w-[a;b]'])(
    'ignores %s',
    (cls) => {
      expect(utilityRule(cls)).toBeNull();
    },
  );

  it('orders general utilities before refinements and bases before breakpoints', () => {
    const out = generateUtilities(['sm:px-5', 'px-4', 'p-2', 'lg:p-6', 'md:px-3', 'border-t', 'border-0', 'max-lg:opacity-100', 'hover:opacity-50', 'opacity-0', 'max-sm:opacity-75', 'focus:opacity-90']);
    const at = (s: string) => out.indexOf(s);
    expect(at('.p-2 ')).toBeLessThan(at('.px-4 '));
    expect(at('.px-4 ')).toBeLessThan(at('.sm\\:px-5'));
    expect(at('.sm\\:px-5')).toBeLessThan(at('.md\\:px-3'));
    expect(at('.md\\:px-3')).toBeLessThan(at('.lg\\:p-6'));
    expect(at('.border-0 ')).toBeLessThan(at('.border-t '));
    expect(at('.opacity-0 ')).toBeLessThan(at('.hover\\:opacity-50'));
    expect(at('.hover\\:opacity-50')).toBeLessThan(at('.focus\\:opacity-90'));
    expect(at('.focus\\:opacity-90')).toBeLessThan(at('.max-lg\\:opacity-100'));
    expect(at('.max-lg\\:opacity-100')).toBeLessThan(at('.max-sm\\:opacity-75'));
    expect(at('.max-sm\\:opacity-75')).toBeLessThan(at('.sm\\:px-5'));
    expect(css('max-lg:opacity-100')).toBe('@media (max-width: 63.999rem) { .max-lg\\:opacity-100 { opacity: 1; } }');
  });

  it('finds class names in markup and code', () => {
    const found = extractCandidates(
      `<div className={\`flex \${on ? 'bg-white' : "sm:hidden"}\`}>x</div>; cn('w-[240px]', ok&&'p-2')`,
    );
    for (const c of ['flex', 'bg-white', 'sm:hidden', 'w-[240px]', 'p-2']) expect(found).toContain(c);
  });
});

describe('palette', () => {
  it('declares the same OKLCH values in the style sheet as the generator uses', () => {
    const tokens = readFileSync(join(__dirname, 'tokens.css'), 'utf8');
    for (const [hue, steps] of Object.entries(oklchPalette)) {
      for (const [step, [l, c, h]] of Object.entries(steps)) {
        expect(tokens).toContain(`--color-${hue}-${step}: oklch(${l}% ${c} ${h});`);
      }
    }
  });

  it('converts OKLCH to sRGB closely enough for fallbacks', () => {
    // slate-900 and red-500 are the well-known #0f172b and #fb2c36 (±1 per channel).
    const close = (a: number[], b: number[]) => a.every((v, i) => Math.abs(v - b[i]) <= 1);
    expect(close(paletteRgb('slate-900')!, [15, 23, 43])).toBe(true);
    expect(close(paletteRgb('red-500')!, [251, 44, 54])).toBe(true);
    expect(rgbaHex(paletteRgb('brand-600')!, 50)).toBe('#0d948880');
  });
});

describe('source scan', () => {
  it('reads page sources, leaves out tests and keeps the preview to development', () => {
    const root = mkdtempSync(join(tmpdir(), 'mv-scan-'));
    mkdirSync(join(root, 'screens/preview'), { recursive: true });
    mkdirSync(join(root, 'node_modules/x'), { recursive: true });
    writeFileSync(join(root, 'App.tsx'), '<div className="grid-cols-7" />');
    writeFileSync(join(root, 'App.test.tsx'), '<div className="grid-cols-9" />');
    writeFileSync(join(root, 'screens/preview/Preview.tsx'), '<div className="grid-cols-5" />');
    writeFileSync(join(root, 'node_modules/x/a.ts'), "'grid-cols-3'");
    const build = scanSources(root, false);
    expect(build.has('grid-cols-7')).toBe(true);
    expect(build.has('grid-cols-9')).toBe(false);
    expect(build.has('grid-cols-5')).toBe(false);
    expect(build.has('grid-cols-3')).toBe(false);
    expect(scanSources(root, true).has('grid-cols-5')).toBe(true);
  });
});

describe('class name check', () => {
  it('names only the literal classes nobody defines', () => {
    const src = `<div className="btn btn-primary px-4 bg-slate-100 colour-red" /><p className={\`card \${x} pt-3 mt-huge\`} /><i className={'nums'} />`;
    expect(unknownClassNames(src)).toEqual(['colour-red', 'mt-huge']);
  });

  it('the shared controls and the preview use only defined classes', () => {
    const root = join(__dirname, '..', '..');
    const unknown = new Map<string, string[]>();
    scanSources(root, true, unknown);
    const mine = [...unknown].filter(([file]) => /^screens\/(ui|editors|preview)\//.test(file));
    expect(mine).toEqual([]);
  });
});
