// Atomic utility classes, generated on demand for the class names the sources actually use.
// The vocabulary follows the usual atomic conventions (p-4, sm:px-5, hover:bg-slate-100,
// bg-slate-900/40, w-[240px] ...); names this engine does not know produce nothing.

import { paletteNames, paletteRgb, rgbaHex } from './palette';

type Decls = Array<[string, string]>;

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

interface Resolved {
  decls: Decls;
  /** Appended to the class selector (children of space-x, divide-y ...). */
  suffix?: string;
  /** Sort rank: general utilities before the specific ones that refine them. */
  rank: number;
}

const COLORS = new Set(paletteNames());

const SPECIAL_COLORS: Record<string, string> = {
  transparent: 'transparent',
  current: 'currentColor',
  inherit: 'inherit',
};

const BREAKPOINTS: Record<string, string> = { sm: '40rem', md: '48rem', lg: '64rem' };
/** Just below each breakpoint, so that max-* and the breakpoint never both apply. */
const BELOW: Record<string, string> = { sm: '39.999rem', md: '47.999rem', lg: '63.999rem' };

const RADII: Record<string, string> = {
  '': '0.25rem',
  none: '0',
  sm: '0.25rem',
  md: 'var(--radius-md)',
  lg: 'var(--radius-lg)',
  xl: 'var(--radius-xl)',
  '2xl': 'var(--radius-2xl)',
  '3xl': 'var(--radius-3xl)',
  full: 'calc(infinity * 1px)',
};

const SHADOWS: Record<string, string> = {
  '': '0 1px 3px 0 #0000001a, 0 1px 2px -1px #0000001a',
  sm: '0 1px 3px 0 #0000001a, 0 1px 2px -1px #0000001a',
  xs: '0 1px 2px 0 #0000000d',
  md: '0 4px 6px -1px #0000001a, 0 2px 4px -2px #0000001a',
  lg: '0 10px 15px -3px #0000001a, 0 4px 6px -4px #0000001a',
  xl: '0 20px 25px -5px #0000001a, 0 8px 10px -6px #0000001a',
  '2xl': '0 25px 50px -12px #00000040',
  inner: 'inset 0 2px 4px 0 #0000000d',
  none: '0 0 #0000',
  soft: 'var(--shadow-soft)',
  card: 'var(--shadow-card)',
  pop: 'var(--shadow-pop)',
};

const TEXT_SIZES = ['xs', 'sm', 'base', 'lg', 'xl', '2xl', '3xl', '5xl', '6xl'];
const CONTAINERS = ['xs', 'sm', 'md', 'lg', 'xl', '2xl', '3xl', '5xl', '6xl'];

const BOX_SHADOW =
  'var(--mv-ring-offset-shadow, 0 0 #0000), var(--mv-ring-shadow, 0 0 #0000), var(--mv-shadow, 0 0 #0000)';

const TRANSITION_EASE = 'var(--default-transition-timing-function)';
const TRANSITION_DURATION = 'var(--default-transition-duration)';

function transition(props: string): Decls {
  return [
    ['transition-property', props],
    ['transition-timing-function', TRANSITION_EASE],
    ['transition-duration', TRANSITION_DURATION],
  ];
}

const STATIC: Record<string, Decls> = {
  block: [['display', 'block']],
  'inline-block': [['display', 'inline-block']],
  inline: [['display', 'inline']],
  flex: [['display', 'flex']],
  'inline-flex': [['display', 'inline-flex']],
  grid: [['display', 'grid']],
  'inline-grid': [['display', 'inline-grid']],
  hidden: [['display', 'none']],
  contents: [['display', 'contents']],
  table: [['display', 'table']],
  'flow-root': [['display', 'flow-root']],
  static: [['position', 'static']],
  relative: [['position', 'relative']],
  absolute: [['position', 'absolute']],
  fixed: [['position', 'fixed']],
  sticky: [['position', 'sticky']],
  visible: [['visibility', 'visible']],
  invisible: [['visibility', 'hidden']],
  isolate: [['isolation', 'isolate']],
  'flex-row': [['flex-direction', 'row']],
  'flex-row-reverse': [['flex-direction', 'row-reverse']],
  'flex-col': [['flex-direction', 'column']],
  'flex-col-reverse': [['flex-direction', 'column-reverse']],
  'flex-wrap': [['flex-wrap', 'wrap']],
  'flex-nowrap': [['flex-wrap', 'nowrap']],
  'flex-1': [['flex', '1 1 0%']],
  'flex-auto': [['flex', '1 1 auto']],
  'flex-initial': [['flex', '0 1 auto']],
  'flex-none': [['flex', 'none']],
  grow: [['flex-grow', '1']],
  'grow-0': [['flex-grow', '0']],
  shrink: [['flex-shrink', '1']],
  'shrink-0': [['flex-shrink', '0']],
  'items-start': [['align-items', 'flex-start']],
  'items-end': [['align-items', 'flex-end']],
  'items-center': [['align-items', 'center']],
  'items-baseline': [['align-items', 'baseline']],
  'items-stretch': [['align-items', 'stretch']],
  'justify-start': [['justify-content', 'flex-start']],
  'justify-end': [['justify-content', 'flex-end']],
  'justify-center': [['justify-content', 'center']],
  'justify-between': [['justify-content', 'space-between']],
  'justify-around': [['justify-content', 'space-around']],
  'justify-evenly': [['justify-content', 'space-evenly']],
  'justify-stretch': [['justify-content', 'stretch']],
  'justify-items-center': [['justify-items', 'center']],
  'justify-self-start': [['justify-self', 'start']],
  'justify-self-end': [['justify-self', 'end']],
  'justify-self-center': [['justify-self', 'center']],
  'self-auto': [['align-self', 'auto']],
  'self-start': [['align-self', 'flex-start']],
  'self-end': [['align-self', 'flex-end']],
  'self-center': [['align-self', 'center']],
  'self-stretch': [['align-self', 'stretch']],
  'self-baseline': [['align-self', 'baseline']],
  'content-start': [['align-content', 'flex-start']],
  'content-center': [['align-content', 'center']],
  'content-between': [['align-content', 'space-between']],
  'place-items-center': [['place-items', 'center']],
  'place-content-center': [['place-content', 'center']],
  'grid-flow-col': [['grid-auto-flow', 'column']],
  'grid-flow-row': [['grid-auto-flow', 'row']],
  'grid-flow-dense': [['grid-auto-flow', 'dense']],
  'auto-rows-fr': [['grid-auto-rows', 'minmax(0, 1fr)']],
  'auto-cols-fr': [['grid-auto-columns', 'minmax(0, 1fr)']],
  'col-span-full': [['grid-column', '1 / -1']],
  'row-span-full': [['grid-row', '1 / -1']],
  'order-first': [['order', '-9999']],
  'order-last': [['order', '9999']],
  truncate: [
    ['overflow', 'hidden'],
    ['text-overflow', 'ellipsis'],
    ['white-space', 'nowrap'],
  ],
  'text-ellipsis': [['text-overflow', 'ellipsis']],
  'text-clip': [['text-overflow', 'clip']],
  'text-left': [['text-align', 'left']],
  'text-center': [['text-align', 'center']],
  'text-right': [['text-align', 'right']],
  'text-justify': [['text-align', 'justify']],
  'text-start': [['text-align', 'start']],
  'text-end': [['text-align', 'end']],
  'text-wrap': [['text-wrap', 'wrap']],
  'text-nowrap': [['text-wrap', 'nowrap']],
  'text-balance': [['text-wrap', 'balance']],
  'text-pretty': [['text-wrap', 'pretty']],
  uppercase: [['text-transform', 'uppercase']],
  lowercase: [['text-transform', 'lowercase']],
  capitalize: [['text-transform', 'capitalize']],
  'normal-case': [['text-transform', 'none']],
  italic: [['font-style', 'italic']],
  'not-italic': [['font-style', 'normal']],
  underline: [['text-decoration-line', 'underline']],
  overline: [['text-decoration-line', 'overline']],
  'line-through': [['text-decoration-line', 'line-through']],
  'no-underline': [['text-decoration-line', 'none']],
  'font-thin': [['font-weight', '100']],
  'font-light': [['font-weight', '300']],
  'font-normal': [['font-weight', 'var(--font-weight-normal)']],
  'font-medium': [['font-weight', 'var(--font-weight-medium)']],
  'font-semibold': [['font-weight', 'var(--font-weight-semibold)']],
  'font-bold': [['font-weight', 'var(--font-weight-bold)']],
  'font-extrabold': [['font-weight', '800']],
  'font-sans': [['font-family', 'var(--font-sans)']],
  'font-mono': [['font-family', 'var(--font-mono)']],
  'tabular-nums': [['font-variant-numeric', 'tabular-nums']],
  antialiased: [
    ['-webkit-font-smoothing', 'antialiased'],
    ['-moz-osx-font-smoothing', 'grayscale'],
  ],
  'leading-none': [['line-height', '1']],
  'leading-tight': [['line-height', 'var(--leading-tight)']],
  'leading-snug': [['line-height', '1.375']],
  'leading-normal': [['line-height', '1.5']],
  'leading-relaxed': [['line-height', 'var(--leading-relaxed)']],
  'leading-loose': [['line-height', '2']],
  'tracking-tighter': [['letter-spacing', '-0.05em']],
  'tracking-tight': [['letter-spacing', 'var(--tracking-tight)']],
  'tracking-normal': [['letter-spacing', '0em']],
  'tracking-wide': [['letter-spacing', 'var(--tracking-wide)']],
  'tracking-wider': [['letter-spacing', '0.05em']],
  'tracking-widest': [['letter-spacing', '0.1em']],
  'whitespace-normal': [['white-space', 'normal']],
  'whitespace-nowrap': [['white-space', 'nowrap']],
  'whitespace-pre': [['white-space', 'pre']],
  'whitespace-pre-line': [['white-space', 'pre-line']],
  'whitespace-pre-wrap': [['white-space', 'pre-wrap']],
  'break-words': [['overflow-wrap', 'break-word']],
  'break-all': [['word-break', 'break-all']],
  'break-keep': [['word-break', 'keep-all']],
  'wrap-break-word': [['overflow-wrap', 'break-word']],
  'cursor-pointer': [['cursor', 'pointer']],
  'cursor-default': [['cursor', 'default']],
  'cursor-not-allowed': [['cursor', 'not-allowed']],
  'cursor-grab': [['cursor', 'grab']],
  'cursor-grabbing': [['cursor', 'grabbing']],
  'cursor-move': [['cursor', 'move']],
  'cursor-text': [['cursor', 'text']],
  'cursor-wait': [['cursor', 'wait']],
  'cursor-help': [['cursor', 'help']],
  'cursor-auto': [['cursor', 'auto']],
  'pointer-events-none': [['pointer-events', 'none']],
  'pointer-events-auto': [['pointer-events', 'auto']],
  'select-none': [
    ['-webkit-user-select', 'none'],
    ['user-select', 'none'],
  ],
  'select-text': [
    ['-webkit-user-select', 'text'],
    ['user-select', 'text'],
  ],
  'select-all': [
    ['-webkit-user-select', 'all'],
    ['user-select', 'all'],
  ],
  'resize-none': [['resize', 'none']],
  resize: [['resize', 'both']],
  'resize-y': [['resize', 'vertical']],
  'resize-x': [['resize', 'horizontal']],
  'appearance-none': [['appearance', 'none']],
  'outline-none': [
    ['outline-style', 'none'],
  ],
  'outline-hidden': [
    ['outline', '2px solid transparent'],
    ['outline-offset', '2px'],
  ],
  outline: [
    ['outline-style', 'solid'],
    ['outline-width', '1px'],
  ],
  'sr-only': [
    ['position', 'absolute'],
    ['width', '1px'],
    ['height', '1px'],
    ['padding', '0'],
    ['margin', '-1px'],
    ['overflow', 'hidden'],
    ['clip', 'rect(0, 0, 0, 0)'],
    ['white-space', 'nowrap'],
    ['border-width', '0'],
  ],
  'not-sr-only': [
    ['position', 'static'],
    ['width', 'auto'],
    ['height', 'auto'],
    ['padding', '0'],
    ['margin', '0'],
    ['overflow', 'visible'],
    ['clip', 'auto'],
    ['white-space', 'normal'],
  ],
  'object-cover': [['object-fit', 'cover']],
  'object-contain': [['object-fit', 'contain']],
  'object-center': [['object-position', 'center']],
  'aspect-square': [['aspect-ratio', '1 / 1']],
  'aspect-video': [['aspect-ratio', '16 / 9']],
  'list-none': [['list-style-type', 'none']],
  'list-disc': [['list-style-type', 'disc']],
  'list-decimal': [['list-style-type', 'decimal']],
  'list-inside': [['list-style-position', 'inside']],
  'border-solid': [['border-style', 'solid']],
  'border-dashed': [['border-style', 'dashed']],
  'border-dotted': [['border-style', 'dotted']],
  'border-none': [['border-style', 'none']],
  'border-collapse': [['border-collapse', 'collapse']],
  'table-fixed': [['table-layout', 'fixed']],
  'box-border': [['box-sizing', 'border-box']],
  'box-content': [['box-sizing', 'content-box']],
  'origin-center': [['transform-origin', 'center']],
  'origin-top': [['transform-origin', 'top']],
  'origin-bottom': [['transform-origin', 'bottom']],
  'origin-left': [['transform-origin', 'left']],
  'origin-right': [['transform-origin', 'right']],
  'origin-top-left': [['transform-origin', 'top left']],
  'origin-top-right': [['transform-origin', 'top right']],
  'origin-bottom-left': [['transform-origin', 'bottom left']],
  'origin-bottom-right': [['transform-origin', 'bottom right']],
  transition: transition(
    'color, background-color, border-color, outline-color, text-decoration-color, fill, stroke, opacity, box-shadow, transform, translate, scale, rotate, filter, backdrop-filter',
  ),
  'transition-colors': transition(
    'color, background-color, border-color, outline-color, text-decoration-color, fill, stroke',
  ),
  'transition-opacity': transition('opacity'),
  'transition-shadow': transition('box-shadow'),
  'transition-transform': transition('transform, translate, scale, rotate'),
  'transition-all': transition('all'),
  'transition-none': [['transition-property', 'none']],
  'ease-linear': [['transition-timing-function', 'linear']],
  'ease-in': [['transition-timing-function', 'cubic-bezier(0.4, 0, 1, 1)']],
  'ease-out': [['transition-timing-function', 'cubic-bezier(0, 0, 0.2, 1)']],
  'ease-in-out': [['transition-timing-function', 'cubic-bezier(0.4, 0, 0.2, 1)']],
  'animate-spin': [['animation', 'var(--animate-spin)']],
  'animate-pulse': [['animation', 'var(--animate-pulse)']],
  'animate-none': [['animation', 'none']],
  'touch-none': [['touch-action', 'none']],
  'touch-auto': [['touch-action', 'auto']],
  'touch-pan-x': [['touch-action', 'pan-x']],
  'touch-pan-y': [['touch-action', 'pan-y']],
  'touch-manipulation': [['touch-action', 'manipulation']],
  'will-change-transform': [['will-change', 'transform']],
  'snap-x': [['scroll-snap-type', 'x var(--mv-scroll-snap-strictness, proximity)']],
  'snap-y': [['scroll-snap-type', 'y var(--mv-scroll-snap-strictness, proximity)']],
  'snap-mandatory': [['--mv-scroll-snap-strictness', 'mandatory']],
  'snap-start': [['scroll-snap-align', 'start']],
  'snap-center': [['scroll-snap-align', 'center']],
  'scroll-smooth': [['scroll-behavior', 'smooth']],
  'overscroll-contain': [['overscroll-behavior', 'contain']],
  'overscroll-none': [['overscroll-behavior', 'none']],
  'overscroll-auto': [['overscroll-behavior', 'auto']],
  'overscroll-x-contain': [['overscroll-behavior-x', 'contain']],
  'overscroll-y-contain': [['overscroll-behavior-y', 'contain']],
  'overscroll-y-none': [['overscroll-behavior-y', 'none']],
  'bg-none': [['background-image', 'none']],
  'ring-inset': [['--mv-ring-inset', 'inset']],
  'fill-none': [['fill', 'none']],
  'stroke-none': [['stroke', 'none']],
  'line-clamp-none': [
    ['overflow', 'visible'],
    ['display', 'block'],
    ['-webkit-box-orient', 'horizontal'],
    ['-webkit-line-clamp', 'unset'],
  ],
  'backdrop-blur-none': [['backdrop-filter', 'none']],
};

for (const o of ['auto', 'hidden', 'clip', 'visible', 'scroll']) {
  STATIC[`overflow-${o}`] = [['overflow', o]];
  STATIC[`overflow-x-${o}`] = [['overflow-x', o]];
  STATIC[`overflow-y-${o}`] = [['overflow-y', o]];
}

/** "_" stands for a space inside an arbitrary value. */
function arbitrary(raw: string): string | null {
  if (!raw.startsWith('[') || !raw.endsWith(']')) return null;
  const inner = raw.slice(1, -1);
  if (!inner || /[;{}]/.test(inner)) return null;
  // calc() needs spaces around "+" and a binary "-"; class names cannot hold them. A "-" counts
  // as binary only right after a number (with its unit), so names like safe-area-inset-bottom stay.
  return inner
    .replace(/_/g, ' ')
    .replace(/\s*\+\s*/g, ' + ')
    .replace(/(\d(?:px|rem|em|%|vh|vw|dvh|svh|ch)?)\s*-\s*(?=[\d.(])/g, '$1 - ');
}

const NUMBER = /^\d+(\.\d+)?$/;

function spacing(v: string, neg: boolean): string | null {
  let out: string | null = null;
  if (v === 'px') out = '1px';
  else if (NUMBER.test(v) && Number(v) * 4 === Math.round(Number(v) * 4)) {
    out = v === '0' ? '0px' : `calc(var(--spacing) * ${v})`;
  } else out = arbitrary(v);
  if (out === null) return null;
  return neg ? `calc(${out} * -1)` : out;
}

function fraction(v: string, neg: boolean): string | null {
  const m = /^(\d+)\/(\d+)$/.exec(v);
  if (m) {
    const pct = `${+((Number(m[1]) / Number(m[2])) * 100).toFixed(6)}%`;
    return neg ? `calc(${pct} * -1)` : pct;
  }
  if (v === 'full') return neg ? '-100%' : '100%';
  return null;
}

/** Inset, translate: numbers on the spacing scale, fractions, full, auto. */
function lengthish(v: string, neg: boolean): string | null {
  if (v === 'auto' && !neg) return 'auto';
  return spacing(v, neg) ?? fraction(v, neg);
}

function sizeValue(v: string, axis: 'w' | 'h'): string | null {
  const keywords: Record<string, string> = {
    auto: 'auto',
    full: '100%',
    min: 'min-content',
    max: 'max-content',
    fit: 'fit-content',
    screen: axis === 'w' ? '100vw' : '100vh',
    dvh: '100dvh',
    svh: '100svh',
    lvh: '100lvh',
    dvw: '100dvw',
    none: 'none',
  };
  if (own(keywords, v)) return keywords[v];
  return spacing(v, false) ?? fraction(v, false);
}

/** A colour token, optionally with /opacity. Returns the plain value and, for opacity, a fallback. */
function color(v: string): { value: string; fallback?: string } | null {
  let name = v;
  let alpha: string | null = null;
  const slash = v.lastIndexOf('/');
  if (slash > 0 && !v.startsWith('[')) {
    name = v.slice(0, slash);
    alpha = v.slice(slash + 1);
    if (!/^\d+(\.\d+)?$/.test(alpha) || Number(alpha) > 100) return null;
  }
  if (own(SPECIAL_COLORS, name)) {
    if (alpha !== null) {
      if (name !== 'current') return null;
      return { value: `color-mix(in oklab, currentColor ${alpha}%, transparent)`, fallback: 'currentColor' };
    }
    return { value: SPECIAL_COLORS[name] };
  }
  if (COLORS.has(name)) {
    const base = `var(--color-${name})`;
    if (alpha === null) return { value: base };
    return {
      value: `color-mix(in oklab, ${base} ${alpha}%, transparent)`,
      fallback: rgbaHex(paletteRgb(name)!, Number(alpha)),
    };
  }
  const arb = arbitrary(v);
  if (arb && (/^#[0-9a-fA-F]{3,8}$/.test(arb) || /^(rgb|rgba|hsl|hsla|oklch|oklab|color-mix|var)\(/.test(arb))) {
    return { value: arb };
  }
  return null;
}

function colorDecls(props: string[], v: string): Decls | null {
  const c = color(v);
  if (!c) return null;
  const out: Decls = [];
  if (c.fallback) for (const p of props) out.push([p, c.fallback]);
  for (const p of props) out.push([p, c.value]);
  return out;
}

const isLength = (s: string) => /^-?\d*\.?\d+(px|rem|em|%|vh|vw|dvh|svh|ch)$/.test(s) || s.startsWith('calc(');

type Handler = (value: string, neg: boolean) => Decls | Resolved | null;

const SIDES: Record<string, string[]> = {
  '': [''],
  x: ['-left', '-right'],
  y: ['-top', '-bottom'],
  t: ['-top'],
  r: ['-right'],
  b: ['-bottom'],
  l: ['-left'],
  s: ['-inline-start'],
  e: ['-inline-end'],
};

const SIDE_RANK: Record<string, number> = { '': 0, x: 1, y: 1, s: 2, e: 2, t: 3, r: 3, b: 3, l: 3 };

function spacingProps(prop: 'padding' | 'margin', allowNeg: boolean): Array<[string, Handler, number]> {
  const letter = prop[0];
  return Object.keys(SIDES).map((side) => [
    `${letter}${side}`,
    (v, neg) => {
      if (neg && !allowNeg) return null;
      const val = prop === 'margin' && v === 'auto' && !neg ? 'auto' : spacing(v, neg);
      return val === null ? null : SIDES[side].map((s) => [`${prop}${s}`, val] as [string, string]);
    },
    SIDE_RANK[side],
  ]);
}

const RADIUS_CORNERS: Record<string, string[]> = {
  '': ['border-radius'],
  t: ['border-top-left-radius', 'border-top-right-radius'],
  b: ['border-bottom-left-radius', 'border-bottom-right-radius'],
  l: ['border-top-left-radius', 'border-bottom-left-radius'],
  r: ['border-top-right-radius', 'border-bottom-right-radius'],
  tl: ['border-top-left-radius'],
  tr: ['border-top-right-radius'],
  bl: ['border-bottom-left-radius'],
  br: ['border-bottom-right-radius'],
};

function borderWidth(v: string): string | null {
  if (v === '') return '1px';
  if (/^\d+$/.test(v)) return `${v}px`;
  const a = arbitrary(v);
  return a && isLength(a) ? a : null;
}

// Prefix handlers; a class "<prefix>-<value>" (or the bare prefix with value "") goes to the
// handler of the longest matching prefix.
const HANDLERS: Array<[string, Handler, number]> = [
  ...spacingProps('padding', false),
  ...spacingProps('margin', true),
  ['gap', (v) => (spacing(v, false) ? [['gap', spacing(v, false)!]] : null), 0],
  ['gap-x', (v) => (spacing(v, false) ? [['column-gap', spacing(v, false)!]] : null), 1],
  ['gap-y', (v) => (spacing(v, false) ? [['row-gap', spacing(v, false)!]] : null), 1],
  [
    'space-x',
    (v, neg) => {
      const s = spacing(v, neg);
      return s ? { decls: [['margin-left', s]], suffix: ' > :not(:first-child)', rank: 0 } : null;
    },
    0,
  ],
  [
    'space-y',
    (v, neg) => {
      const s = spacing(v, neg);
      return s ? { decls: [['margin-top', s]], suffix: ' > :not(:first-child)', rank: 0 } : null;
    },
    0,
  ],
  [
    'divide-y',
    (v) => {
      const w = borderWidth(v);
      if (w) return { decls: [['border-top-width', w], ['border-bottom-width', '0']], suffix: ' > :not(:first-child)', rank: 0 };
      const c = colorDecls(['border-color'], v);
      return c ? { decls: c, suffix: ' > :not(:first-child)', rank: 1 } : null;
    },
    0,
  ],
  [
    'divide-x',
    (v) => {
      const w = borderWidth(v);
      return w ? { decls: [['border-left-width', w], ['border-right-width', '0']], suffix: ' > :not(:first-child)', rank: 0 } : null;
    },
    0,
  ],
  [
    'divide',
    (v) => {
      const c = colorDecls(['border-color'], v);
      return c ? { decls: c, suffix: ' > :not(:first-child)', rank: 1 } : null;
    },
    0,
  ],
  ['w', (v) => (sizeValue(v, 'w') ? [['width', sizeValue(v, 'w')!]] : null), 1],
  ['h', (v) => (sizeValue(v, 'h') ? [['height', sizeValue(v, 'h')!]] : null), 1],
  [
    'size',
    (v) => {
      const s = sizeValue(v, 'w');
      return s ? [['width', s], ['height', s]] : null;
    },
    0,
  ],
  ['min-w', (v) => (sizeValue(v, 'w') ? [['min-width', sizeValue(v, 'w')!]] : null), 0],
  ['min-h', (v) => (sizeValue(v, 'h') ? [['min-height', sizeValue(v, 'h')!]] : null), 0],
  [
    'max-w',
    (v) => {
      if (CONTAINERS.includes(v)) return [['max-width', `var(--container-${v})`]];
      const s = sizeValue(v, 'w');
      return s ? [['max-width', s]] : null;
    },
    0,
  ],
  ['max-h', (v) => (sizeValue(v, 'h') ? [['max-height', sizeValue(v, 'h')!]] : null), 0],
  [
    'basis',
    (v) => {
      const s = sizeValue(v, 'w');
      return s ? [['flex-basis', s]] : null;
    },
    0,
  ],
  ['inset', (v, n) => (lengthish(v, n) ? [['inset', lengthish(v, n)!]] : null), 0],
  ['inset-x', (v, n) => (lengthish(v, n) ? [['left', lengthish(v, n)!], ['right', lengthish(v, n)!]] : null), 1],
  ['inset-y', (v, n) => (lengthish(v, n) ? [['top', lengthish(v, n)!], ['bottom', lengthish(v, n)!]] : null), 1],
  ['top', (v, n) => (lengthish(v, n) ? [['top', lengthish(v, n)!]] : null), 2],
  ['right', (v, n) => (lengthish(v, n) ? [['right', lengthish(v, n)!]] : null), 2],
  ['bottom', (v, n) => (lengthish(v, n) ? [['bottom', lengthish(v, n)!]] : null), 2],
  ['left', (v, n) => (lengthish(v, n) ? [['left', lengthish(v, n)!]] : null), 2],
  [
    'z',
    (v, neg) => {
      if (v === 'auto' && !neg) return [['z-index', 'auto']];
      if (/^\d+$/.test(v)) return [['z-index', neg ? `-${v}` : v]];
      const a = arbitrary(v);
      return a && /^-?\d+$/.test(a) ? [['z-index', a]] : null;
    },
    0,
  ],
  ['order', (v, neg) => (/^\d+$/.test(v) ? [['order', neg ? `-${v}` : v]] : null), 0],
  [
    'grid-cols',
    (v) => {
      if (/^\d+$/.test(v)) return [['grid-template-columns', `repeat(${v}, minmax(0, 1fr))`]];
      if (v === 'none') return [['grid-template-columns', 'none']];
      const a = arbitrary(v);
      return a ? [['grid-template-columns', a]] : null;
    },
    0,
  ],
  [
    'grid-rows',
    (v) => {
      if (/^\d+$/.test(v)) return [['grid-template-rows', `repeat(${v}, minmax(0, 1fr))`]];
      const a = arbitrary(v);
      return a ? [['grid-template-rows', a]] : null;
    },
    0,
  ],
  ['col-span', (v) => (/^\d+$/.test(v) ? [['grid-column', `span ${v} / span ${v}`]] : null), 0],
  ['row-span', (v) => (/^\d+$/.test(v) ? [['grid-row', `span ${v} / span ${v}`]] : null), 0],
  ['col-start', (v) => (/^\d+$/.test(v) ? [['grid-column-start', v]] : null), 1],
  ['row-start', (v) => (/^\d+$/.test(v) ? [['grid-row-start', v]] : null), 1],
  [
    'opacity',
    (v) => {
      if (/^\d+$/.test(v) && Number(v) <= 100) return [['opacity', `${Number(v) / 100}`]];
      const a = arbitrary(v);
      return a ? [['opacity', a]] : null;
    },
    0,
  ],
  [
    'text',
    (v) => {
      if (TEXT_SIZES.includes(v)) {
        return [
          ['font-size', `var(--text-${v})`],
          ['line-height', `var(--text-${v}--line-height)`],
        ];
      }
      const a = arbitrary(v);
      if (a && isLength(a)) return [['font-size', a]];
      return colorDecls(['color'], v);
    },
    0,
  ],
  ['bg', (v) => colorDecls(['background-color'], v), 0],
  [
    'leading',
    (v) => {
      const s = spacing(v, false);
      if (s && v !== 'px') return [['line-height', s]];
      const a = arbitrary(v);
      return a ? [['line-height', a]] : null;
    },
    1,
  ],
  ['tracking', (v) => (arbitrary(v) ? [['letter-spacing', arbitrary(v)!]] : null), 0],
  [
    'font',
    (v) => {
      const a = arbitrary(v);
      return a && /^\d+$/.test(a) ? [['font-weight', a]] : null;
    },
    0,
  ],
  ...(Object.keys(SIDES).map((side) => [
    side ? `border-${side}` : 'border',
    (v: string) => {
      const props = SIDES[side].map((s) => `border${s}`);
      const w = borderWidth(v);
      if (w) return { decls: props.map((p) => [`${p}-width`, w]) as Decls, rank: SIDE_RANK[side] };
      const c = colorDecls(props.map((p) => `${p}-color`), v);
      return c ? { decls: c, rank: 10 + SIDE_RANK[side] } : null;
    },
    SIDE_RANK[side],
  ]) as Array<[string, Handler, number]>),
  ...(Object.keys(RADIUS_CORNERS).map((corner) => [
    corner ? `rounded-${corner}` : 'rounded',
    (v: string) => {
      const r = own(RADII, v) ? RADII[v] : arbitrary(v);
      return r === null || r === undefined ? null : RADIUS_CORNERS[corner].map((p) => [p, r] as [string, string]);
    },
    corner.length,
  ]) as Array<[string, Handler, number]>),
  [
    'shadow',
    (v) => {
      if (own(SHADOWS, v)) {
        return [
          ['--mv-shadow', SHADOWS[v]],
          ['box-shadow', BOX_SHADOW],
        ];
      }
      return null;
    },
    0,
  ],
  [
    'ring',
    (v) => {
      const w = v === '' ? '1px' : /^\d+$/.test(v) ? `${v}px` : null;
      if (w) {
        return [
          ['--mv-ring-shadow', `var(--mv-ring-inset,) 0 0 0 ${w} var(--mv-ring-color, currentColor)`],
          ['box-shadow', BOX_SHADOW],
        ];
      }
      return colorDecls(['--mv-ring-color'], v);
    },
    0,
  ],
  [
    'ring-offset',
    (v) => {
      if (/^\d+$/.test(v)) {
        return [
          ['--mv-ring-offset-width', `${v}px`],
          ['--mv-ring-offset-shadow', `var(--mv-ring-inset,) 0 0 0 ${v}px var(--mv-ring-offset-color, #fff)`],
        ];
      }
      return colorDecls(['--mv-ring-offset-color'], v);
    },
    0,
  ],
  [
    'outline',
    (v) => {
      if (/^\d+$/.test(v)) return [['outline-style', 'solid'], ['outline-width', `${v}px`]];
      return colorDecls(['outline-color'], v);
    },
    0,
  ],
  ['outline-offset', (v) => (/^\d+$/.test(v) ? [['outline-offset', `${v}px`]] : null), 0],
  ['fill', (v) => colorDecls(['fill'], v), 0],
  ['stroke', (v) => colorDecls(['stroke'], v), 0],
  ['accent', (v) => colorDecls(['accent-color'], v), 0],
  ['caret', (v) => colorDecls(['caret-color'], v), 0],
  ['decoration', (v) => colorDecls(['text-decoration-color'], v), 0],
  ['underline-offset', (v) => (/^\d+$/.test(v) ? [['text-underline-offset', `${v}px`]] : null), 0],
  [
    'translate-x',
    (v, n) => (lengthish(v, n) ? [['--mv-translate-x', lengthish(v, n)!], ['translate', 'var(--mv-translate-x) var(--mv-translate-y)']] : null),
    0,
  ],
  [
    'translate-y',
    (v, n) => (lengthish(v, n) ? [['--mv-translate-y', lengthish(v, n)!], ['translate', 'var(--mv-translate-x) var(--mv-translate-y)']] : null),
    0,
  ],
  [
    'scale',
    (v, n) => {
      if (!/^\d+$/.test(v)) return null;
      const s = `${n ? '-' : ''}${v}%`;
      return [['scale', `${s} ${s}`]];
    },
    0,
  ],
  [
    'rotate',
    (v, n) => {
      if (/^\d+$/.test(v)) return [['rotate', `${n ? '-' : ''}${v}deg`]];
      const a = arbitrary(v);
      return a ? [['rotate', a]] : null;
    },
    0,
  ],
  ['duration', (v) => (/^\d+$/.test(v) ? [['transition-duration', `${v}ms`]] : null), 1],
  ['delay', (v) => (/^\d+$/.test(v) ? [['transition-delay', `${v}ms`]] : null), 1],
  [
    'ease',
    (v) => {
      const a = arbitrary(v);
      return a ? [['transition-timing-function', a]] : null;
    },
    1,
  ],
  [
    'backdrop-blur',
    (v) => {
      const map: Record<string, string> = { '': '8px', sm: 'var(--blur-sm)', md: 'var(--blur-md)', lg: '16px', xl: '24px' };
      if (!own(map, v)) return null;
      return [
        ['-webkit-backdrop-filter', `blur(${map[v]})`],
        ['backdrop-filter', `blur(${map[v]})`],
      ];
    },
    0,
  ],
  [
    'blur',
    (v) => {
      const map: Record<string, string> = { '': '8px', sm: 'var(--blur-sm)', md: 'var(--blur-md)', lg: '16px' };
      return own(map, v) ? [['filter', `blur(${map[v]})`]] : null;
    },
    0,
  ],
  [
    'line-clamp',
    (v) =>
      /^\d+$/.test(v)
        ? [
            ['overflow', 'hidden'],
            ['display', '-webkit-box'],
            ['-webkit-box-orient', 'vertical'],
            ['-webkit-line-clamp', v],
          ]
        : null,
    0,
  ],
  [
    'aspect',
    (v) => {
      const a = arbitrary(v);
      return a ? [['aspect-ratio', a]] : null;
    },
    0,
  ],
];

HANDLERS.sort((a, b) => b[0].length - a[0].length);
const HANDLER_INDEX = new Map(HANDLERS.map((h, i) => [h[0], i]));

/** Resolve the utility part of a class name (no variants) to its declarations. */
export function resolveUtility(name: string): Resolved | null {
  if (own(STATIC, name)) return { decls: STATIC[name], rank: 0 };
  // Arbitrary property: [prop:value]
  if (name.startsWith('[') && name.endsWith(']')) {
    const m = /^\[([a-z-]+):(.+)\]$/.exec(name);
    if (m && !/[;{}]/.test(m[2])) return { decls: [[m[1], m[2].replace(/_/g, ' ')]], rank: 0 };
    return null;
  }
  const neg = name.startsWith('-');
  const body = neg ? name.slice(1) : name;
  for (const [prefix, handler, rank] of HANDLERS) {
    let value: string;
    if (body === prefix) value = '';
    else if (body.startsWith(`${prefix}-`)) value = body.slice(prefix.length + 1);
    else continue;
    const out = handler(value, neg);
    if (!out) continue;
    if (Array.isArray(out)) return { decls: out, rank };
    return { ...out, rank: rank * 100 + out.rank };
  }
  return null;
}

interface Variant {
  /** Wraps the rule: at-rule prelude, such as "@media (hover: hover)". */
  atRule?: string;
  /** Turns the class selector into the variant's selector. */
  selector?: (sel: string) => string;
  /** Place among the state variants (hover before focus before active ...). */
  order: number;
  /** Place among the media variants: max-* refinements after the base, then sm, md, lg. */
  media?: number;
}

function variant(name: string): Variant | null {
  if (own(BREAKPOINTS, name)) return { atRule: `@media (min-width: ${BREAKPOINTS[name]})`, order: 0, media: 10 * (Object.keys(BREAKPOINTS).indexOf(name) + 1) };
  if (name.startsWith('max-') && own(BREAKPOINTS, name.slice(4))) {
    const idx = Object.keys(BREAKPOINTS).indexOf(name.slice(4));
    return { atRule: `@media (max-width: ${BELOW[name.slice(4)]})`, order: 0, media: 3 - idx };
  }
  const pseudo: Record<string, string> = {
    focus: ':focus',
    'focus-visible': ':focus-visible',
    'focus-within': ':focus-within',
    active: ':active',
    disabled: ':disabled',
    enabled: ':enabled',
    checked: ':checked',
    first: ':first-child',
    last: ':last-child',
    odd: ':nth-child(odd)',
    even: ':nth-child(even)',
    empty: ':empty',
    placeholder: '::placeholder',
    before: '::before',
    after: '::after',
    'aria-pressed': '[aria-pressed="true"]',
    'aria-selected': '[aria-selected="true"]',
    'aria-disabled': '[aria-disabled="true"]',
  };
  if (name === 'hover') return { atRule: '@media (hover: hover)', selector: (s) => `${s}:hover`, order: 10 };
  if (name === 'group-hover') return { atRule: '@media (hover: hover)', selector: (s) => `.group:hover ${s}`, order: 11 };
  if (name === 'group-focus-within') return { selector: (s) => `.group:focus-within ${s}`, order: 12 };
  if (name === 'motion-reduce') return { atRule: '@media (prefers-reduced-motion: reduce)', order: 5 };
  if (name === 'motion-safe') return { atRule: '@media (prefers-reduced-motion: no-preference)', order: 5 };
  if (name === 'pinned') return { selector: (s) => `body.is-pinned ${s}`, order: 40 };
  if (own(pseudo, name)) {
    const p = pseudo[name];
    const order = ['focus', 'focus-visible', 'focus-within'].includes(name) ? 20 : name === 'active' ? 25 : name === 'disabled' ? 30 : 15;
    return { selector: (s) => `${s}${p}`, order };
  }
  const data = /^data-\[([a-zA-Z0-9_-]+)(?:=([a-zA-Z0-9_-]+))?\]$/.exec(name);
  if (data) {
    const attr = data[2] === undefined ? `[data-${data[1]}]` : `[data-${data[1]}="${data[2]}"]`;
    return { selector: (s) => `${s}${attr}`, order: 15 };
  }
  const aria = /^aria-\[([a-z-]+)=([a-z0-9_-]+)\]$/.exec(name);
  if (aria) return { selector: (s) => `${s}[aria-${aria[1]}="${aria[2]}"]`, order: 15 };
  return null;
}

/** Escape a class name for use in a selector. */
export function escapeClass(name: string): string {
  let out = '';
  for (let i = 0; i < name.length; i++) {
    const ch = name[i];
    if (/[a-zA-Z0-9_-]/.test(ch) || ch.charCodeAt(0) >= 0xa0) {
      if (i === 0 && /[0-9]/.test(ch)) out += `\\3${ch} `;
      else out += ch;
    } else out += `\\${ch}`;
  }
  return out;
}

/** Split "sm:hover:bg-white/90" into variants and utility, ignoring colons inside brackets. */
function splitVariants(cls: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let cur = '';
  for (const ch of cls) {
    if (ch === '[') depth++;
    if (ch === ']') depth--;
    if (ch === ':' && depth === 0) {
      parts.push(cur);
      cur = '';
    } else cur += ch;
  }
  parts.push(cur);
  return parts;
}

export interface UtilityRule {
  className: string;
  css: string;
  sortKey: [number, number, number];
}

/** The CSS rule of one class name, or null when the name is not a utility. */
export function utilityRule(cls: string): UtilityRule | null {
  if (!cls || cls.length > 120 || /\s/.test(cls)) return null;
  const parts = splitVariants(cls);
  let util = parts.pop()!;
  let important = false;
  if (util.startsWith('!')) {
    important = true;
    util = util.slice(1);
  } else if (util.endsWith('!')) {
    important = true;
    util = util.slice(0, -1);
  }
  const resolved = resolveUtility(util);
  if (!resolved) return null;
  const variants: Variant[] = [];
  for (const p of parts) {
    const v = variant(p);
    if (!v) return null;
    variants.push(v);
  }
  let selector = `.${escapeClass(cls)}`;
  const atRules: string[] = [];
  let mediaOrder = 0;
  let stateOrder = 0;
  // The innermost variant (closest to the utility) applies first.
  for (const v of [...variants].reverse()) {
    if (v.selector) selector = v.selector(selector);
    if (v.atRule) atRules.push(v.atRule);
    if (v.media !== undefined) mediaOrder = Math.max(mediaOrder, v.media);
    stateOrder += v.order;
  }
  if (resolved.suffix) selector += resolved.suffix;
  const imp = important ? ' !important' : '';
  const body = resolved.decls.map(([p, v]) => `${p}: ${v}${imp};`).join(' ');
  let css = `${selector} { ${body} }`;
  // A colour with opacity falls back to hex where colour mixing is unsupported.
  const mixed = resolved.decls.some(([, v]) => v.startsWith('color-mix('));
  if (mixed) {
    const plain = resolved.decls.filter(([, v]) => !v.startsWith('color-mix('));
    const mix = resolved.decls.filter(([, v]) => v.startsWith('color-mix('));
    css =
      `${selector} { ${plain.map(([p, v]) => `${p}: ${v}${imp};`).join(' ')} }\n` +
      `@supports (color: color-mix(in lab, red, red)) { ${selector} { ${mix.map(([p, v]) => `${p}: ${v}${imp};`).join(' ')} } }`;
  }
  for (const at of atRules) css = `${at} { ${css} }`;
  const handlerIdx = HANDLER_INDEX.get(util.replace(/^-/, '')) ?? 0;
  return { className: cls, css, sortKey: [mediaOrder, stateOrder, resolved.rank * 1000 + handlerIdx] };
}

const PROPERTIES = `@property --mv-shadow { syntax: "*"; inherits: false; initial-value: 0 0 #0000; }
@property --mv-ring-shadow { syntax: "*"; inherits: false; initial-value: 0 0 #0000; }
@property --mv-ring-offset-shadow { syntax: "*"; inherits: false; initial-value: 0 0 #0000; }
@property --mv-ring-inset { syntax: "*"; inherits: false; }
@property --mv-ring-color { syntax: "*"; inherits: false; }
@property --mv-translate-x { syntax: "*"; inherits: false; initial-value: 0; }
@property --mv-translate-y { syntax: "*"; inherits: false; initial-value: 0; }`;

/** The utilities block for a set of candidate class names: known ones only, in cascade order. */
export function generateUtilities(candidates: Iterable<string>): string {
  const rules: UtilityRule[] = [];
  const seen = new Set<string>();
  for (const c of candidates) {
    if (seen.has(c)) continue;
    seen.add(c);
    const r = utilityRule(c);
    if (r) rules.push(r);
  }
  rules.sort((a, b) => {
    for (let i = 0; i < 3; i++) if (a.sortKey[i] !== b.sortKey[i]) return a.sortKey[i] - b.sortKey[i];
    return a.className < b.className ? -1 : a.className > b.className ? 1 : 0;
  });
  return `${PROPERTIES}\n${rules.map((r) => r.css).join('\n')}\n`;
}

/** Pull every class-name-like token out of a source text. */
export function extractCandidates(source: string): Set<string> {
  const out = new Set<string>();
  for (const raw of source.split(/[\s"'`{}<>;\\]+/)) {
    if (!raw) continue;
    out.add(raw);
    // Tokens glued to code such as cn(a,b) or x?'a':'b' are split once more outside brackets.
    if (!raw.includes('[')) {
      for (const piece of raw.split(/[(),?=+*&|]+/)) if (piece) out.add(piece);
    }
  }
  return out;
}

/** Classes the style sheet defines by hand (and the "group" marker of group-hover). */
export const componentClasses: ReadonlySet<string> = new Set([
  'btn',
  'btn-primary',
  'btn-secondary',
  'btn-ghost',
  'btn-danger',
  'btn-icon',
  'input',
  'card',
  'badge',
  'link',
  'nums',
  'overlay-in',
  'dialog-in',
  'fade-up',
  'ptr-scroll',
  'ptr-indicator',
  'ptr-spinner',
  'group',
  'is-pinned',
]);

/**
 * Class names written literally in className="..." (or a template or quoted literal) that
 * neither the sheet nor the generator knows: they would silently style nothing.
 */
export function unknownClassNames(source: string): string[] {
  const out = new Set<string>();
  for (const m of source.matchAll(/className=(?:"([^"]*)"|\{`([^`]*)`\}|\{'([^']*)'\})/g)) {
    const text = (m[1] ?? m[2] ?? m[3]).replace(/\$\{[^}]*\}/g, ' ');
    for (const c of text.split(/\s+/)) {
      if (c && !componentClasses.has(c) && !utilityRule(c)) out.add(c);
    }
  }
  return [...out];
}
