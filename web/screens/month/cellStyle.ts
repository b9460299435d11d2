// Small pure helpers of the month grid's look, shared with the views built on it.
import { DEFAULT_CALENDAR_COLOR } from '../../core/settings/displaySettings';

/** Task lines a cell shows before its "+n 更多" line. */
export const cellTaskLines = 3;
/** Class lines a cell shows on wide screens before its overflow line. */
export const cellClassLines = 2;

/** Text colour of a day label by its kind. */
export const dayLabelClasses: Readonly<Record<string, string>> = {
  festival: 'text-red-500',
  jieqi: 'text-teal-600',
  fu: 'text-amber-600',
};

const SERIF = 'ui-serif, Georgia, Cambria, "Times New Roman", serif';
const MONO = 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace';
const SANS = 'ui-sans-serif, system-ui, sans-serif';

/** The font-family list of the calendar font setting; anything unknown is the system sans. */
export function calendarFontStack(font: unknown): string {
  if (font === 'serif') return SERIF;
  if (font === 'monospace') return MONO;
  return SANS;
}

const HEX = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

/**
 * "#rrggbb" with an alpha as rgba(); anything else falls back to `fallback` (red, green, blue),
 * the brand indigo unless given.
 */
export function colorWithAlpha(color: unknown, alpha: number, fallback = '79, 70, 229'): string {
  const m = typeof color === 'string' ? HEX.exec(color) : null;
  if (!m) return `rgba(${fallback}, ${alpha})`;
  return `rgba(${parseInt(m[1], 16)}, ${parseInt(m[2], 16)}, ${parseInt(m[3], 16)}, ${alpha})`;
}

/**
 * How a colour setting is applied: the default colour goes through the palette token, so that
 * the dark scheme lightens it like every other text; a colour the user picked is used as is.
 */
export function settingColor(color: string, fallbackClass: string): { className: string; color?: string } {
  return color.toLowerCase() === DEFAULT_CALENDAR_COLOR ? { className: fallbackClass } : { className: '', color };
}

/**
 * The grid's font sizes as CSS variables the cells read: a size slider then restyles the grid
 * in one go, with no cell drawn again. Small print (class times, "更多") is 2 px under the
 * line size, never under 9 px.
 */
export function gridFontSizeVars(calendarFontSize: number, cellFontSize: number): Record<`--${string}`, string> {
  return {
    '--calendar-font-size': `${calendarFontSize}px`,
    '--cell-font-size': `${cellFontSize}px`,
    '--cell-small-font-size': `${Math.max(9, cellFontSize - 2)}px`,
  };
}

export const calendarFontSizeVar = 'var(--calendar-font-size)';
export const cellFontSizeVar = 'var(--cell-font-size)';
export const cellSmallFontSizeVar = 'var(--cell-small-font-size)';
