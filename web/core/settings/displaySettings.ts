// The user's display settings: what each key may hold and how a stored or edited
// value is corrected, key by key, so that a damaged or hand-edited store never
// breaks the page. Settings belong to this installation, not to a user, and are
// never synchronised.
import { safeLocalStorage } from '../platform/storage';

export { safeLocalStorage };

/** The city chosen for the weather badge. */
export interface WeatherCity {
  name: string;
  lat: number;
  lon: number;
}

export const HOTKEY_IDS = ['alt+shift+c', 'alt+shift+d', 'ctrl+shift+c', 'ctrl+shift+d'] as const;
export type HotkeyId = (typeof HOTKEY_IDS)[number];

export interface DisplaySettings {
  calendarFont: string;
  calendarFontSize: number;
  calendarColor: string;
  cellFontSize: number;
  cellFontColor: string;
  /** 0: the whole month grid; 1-8: that many weeks from the current one. */
  weeks: number;
  /** Weekdays (Sunday 0) that are rest days. */
  restDays: number[];
  hideRestDays: boolean;
  showReminder: boolean;
  showNotes: boolean;
  showTimetable: boolean;
  showHabits: boolean;
  showHolidays: boolean;
  showWeather: boolean;
  /** null: the city is looked up automatically. */
  weatherCity: WeatherCity | null;
  autoPostpone: boolean;
  closeToQuit: boolean;
  quickAddHotkey: HotkeyId;
  smartParse: boolean;
  dailyDigest: boolean;
  /** HH:MM after which the daily digest is sent. */
  digestTime: string;
}

export const DISPLAY_SETTINGS_KEY = 'calendar.displaySettings';

export const DEFAULT_CALENDAR_COLOR = '#334155';

export const defaultDisplaySettings: Readonly<DisplaySettings> = Object.freeze({
  calendarFont: 'system',
  calendarFontSize: 14,
  calendarColor: DEFAULT_CALENDAR_COLOR,
  cellFontSize: 11,
  cellFontColor: DEFAULT_CALENDAR_COLOR,
  weeks: 0,
  restDays: [0, 6],
  hideRestDays: false,
  showReminder: false,
  showNotes: false,
  showTimetable: false,
  showHabits: false,
  showHolidays: true,
  showWeather: false,
  weatherCity: null,
  autoPostpone: false,
  closeToQuit: false,
  quickAddHotkey: 'alt+shift+c',
  smartParse: true,
  dailyDigest: false,
  digestTime: '08:00',
});

/** Every key in its stored order; the saved object always lists them like this. */
export const DISPLAY_SETTING_KEYS = Object.keys(defaultDisplaySettings) as (keyof DisplaySettings)[];

export const CALENDAR_FONT_SIZE = { min: 10, max: 22 } as const;
export const CELL_FONT_SIZE = { min: 9, max: 18 } as const;

type BooleanKey = {
  [K in keyof DisplaySettings]: DisplaySettings[K] extends boolean ? K : never;
}[keyof DisplaySettings];

const BOOLEAN_KEYS: readonly BooleanKey[] = [
  'hideRestDays',
  'showReminder',
  'showNotes',
  'showTimetable',
  'showHabits',
  'showHolidays',
  'showWeather',
  'autoPostpone',
  'closeToQuit',
  'smartParse',
  'dailyDigest',
];

/** Booleans that are on when an older stored object does not know them yet. */
const ON_WHEN_MISSING: ReadonlySet<BooleanKey> = new Set<BooleanKey>(['showHolidays', 'smartParse']);

export interface WeekdayOption {
  day: number;
  label: string;
}

/** Monday first, as the calendar's headers and the rest-day choices show them. */
export const weekdayOptions: readonly WeekdayOption[] = [
  { day: 1, label: '一' },
  { day: 2, label: '二' },
  { day: 3, label: '三' },
  { day: 4, label: '四' },
  { day: 5, label: '五' },
  { day: 6, label: '六' },
  { day: 0, label: '日' },
];

/** false, null, 0 and "" are off; every other value is on. */
export function toBoolean(value: unknown): boolean {
  return !(value === false || value === null || value === 0 || value === '');
}

const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

function linearChannel(hex: string): number {
  const c = parseInt(hex, 16) / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** Contrast ratio of a #rrggbb colour against white; null for anything that is no such colour. */
export function contrastWithWhite(color: unknown): number | null {
  if (typeof color !== 'string' || !COLOR_PATTERN.test(color)) return null;
  const luminance =
    0.2126 * linearChannel(color.slice(1, 3)) +
    0.7152 * linearChannel(color.slice(3, 5)) +
    0.0722 * linearChannel(color.slice(5, 7));
  return 1.05 / (luminance + 0.05);
}

/** The colour unchanged when it reads well on white (contrast at least 4.5), else the fallback. */
export function ensureReadableColor(color: unknown, fallback: string): string {
  const contrast = contrastWithWhite(color);
  return contrast !== null && contrast >= 4.5 ? (color as string) : fallback;
}

/** A finite number clamped to the range (fractions kept); anything else gives the fallback. */
export function clampSize(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

export function normalizeWeeks(value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value === 0) return 0;
  return Math.min(8, Math.max(1, value));
}

export function normalizeRestDays(value: unknown): number[] {
  if (!Array.isArray(value)) return [0, 6];
  const days: number[] = [];
  for (const entry of value) {
    if (typeof entry === 'number' && Number.isInteger(entry) && entry >= 0 && entry <= 6 && !days.includes(entry)) {
      days.push(entry);
    }
  }
  return days.length > 0 ? days : [0, 6];
}

/**
 * The list in force when the new one holds the same days in the same order: views keyed on
 * the rest days then stay as they are while another setting (a size slider) changes.
 */
function sameOrNew(current: number[], next: number[]): number[] {
  return current.length === next.length && current.every((d, i) => d === next[i]) ? current : next;
}

export function isHotkeyId(value: unknown): value is HotkeyId {
  return typeof value === 'string' && (HOTKEY_IDS as readonly string[]).includes(value);
}

/** Two digits, ":", two digits; the range is not checked (99:99 simply never comes). */
export function isDigestTime(value: unknown): value is string {
  return typeof value === 'string' && /^[0-9]{2}:[0-9]{2}$/.test(value);
}

export function isWeatherCity(value: unknown): value is WeatherCity {
  if (typeof value !== 'object' || value === null) return false;
  const city = value as Record<string, unknown>;
  return typeof city.lat === 'number' && typeof city.lon === 'number' && typeof city.name === 'string';
}

/** Builds the object with the keys in their stored order. */
function ordered(settings: DisplaySettings): DisplaySettings {
  const out = {} as Record<keyof DisplaySettings, unknown>;
  for (const key of DISPLAY_SETTING_KEYS) out[key] = settings[key];
  return out as DisplaySettings;
}

export function defaultSettings(): DisplaySettings {
  return ordered({ ...defaultDisplaySettings, restDays: [...defaultDisplaySettings.restDays] });
}

/** Corrects a parsed stored object key by key. */
export function settingsFromStored(stored: unknown): DisplaySettings {
  const defaults = defaultSettings();
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return defaults;
  const raw = stored as Record<string, unknown>;
  const next: DisplaySettings = {
    ...defaults,
    calendarFont: raw.calendarFont === undefined ? defaults.calendarFont : (raw.calendarFont as string),
    calendarFontSize: clampSize(raw.calendarFontSize, CALENDAR_FONT_SIZE.min, CALENDAR_FONT_SIZE.max, defaults.calendarFontSize),
    cellFontSize: clampSize(raw.cellFontSize, CELL_FONT_SIZE.min, CELL_FONT_SIZE.max, defaults.cellFontSize),
    calendarColor: ensureReadableColor(raw.calendarColor, DEFAULT_CALENDAR_COLOR),
    cellFontColor: ensureReadableColor(raw.cellFontColor, DEFAULT_CALENDAR_COLOR),
    weeks: normalizeWeeks(raw.weeks),
    restDays: normalizeRestDays(raw.restDays),
    weatherCity: isWeatherCity(raw.weatherCity) ? raw.weatherCity : null,
    quickAddHotkey: isHotkeyId(raw.quickAddHotkey) ? raw.quickAddHotkey : defaults.quickAddHotkey,
    digestTime: isDigestTime(raw.digestTime) ? raw.digestTime : defaults.digestTime,
  };
  for (const key of BOOLEAN_KEYS) {
    const value = raw[key];
    next[key] = value === undefined ? ON_WHEN_MISSING.has(key) : toBoolean(value);
  }
  return ordered(next);
}

/** The settings in force at start; defaults when nothing usable is stored or storage is blocked. */
export function readDisplaySettings(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): DisplaySettings {
  try {
    const text = storage?.getItem(DISPLAY_SETTINGS_KEY);
    if (text === null || text === undefined) return defaultSettings();
    return settingsFromStored(JSON.parse(text));
  } catch {
    return defaultSettings();
  }
}

function givenOr<T>(given: T | null | undefined, held: T): T {
  return given === undefined || given === null ? held : given;
}

/**
 * The complete settings after a change: every key absent or null in the partial keeps
 * the value in force, and each new value is corrected the same way a stored one is.
 */
export function applySettingsChange(current: DisplaySettings, partial: Partial<DisplaySettings>): DisplaySettings {
  const p = (partial ?? {}) as Partial<Record<keyof DisplaySettings, unknown>>;
  const next: DisplaySettings = {
    ...current,
    calendarFont: givenOr(p.calendarFont as string | null | undefined, current.calendarFont),
    calendarFontSize: clampSize(
      givenOr(p.calendarFontSize, current.calendarFontSize),
      CALENDAR_FONT_SIZE.min,
      CALENDAR_FONT_SIZE.max,
      defaultDisplaySettings.calendarFontSize,
    ),
    cellFontSize: clampSize(
      givenOr(p.cellFontSize, current.cellFontSize),
      CELL_FONT_SIZE.min,
      CELL_FONT_SIZE.max,
      defaultDisplaySettings.cellFontSize,
    ),
    // A refused colour changes nothing.
    calendarColor: ensureReadableColor(givenOr(p.calendarColor, current.calendarColor), current.calendarColor),
    cellFontColor: ensureReadableColor(givenOr(p.cellFontColor, current.cellFontColor), current.cellFontColor),
    weeks: normalizeWeeks(givenOr(p.weeks, current.weeks)),
    restDays: sameOrNew(current.restDays, normalizeRestDays(givenOr(p.restDays, current.restDays))),
    // null is how the automatic lookup is chosen again, so only an absent key keeps the city.
    weatherCity: p.weatherCity !== undefined ? (p.weatherCity as WeatherCity | null) : current.weatherCity,
    quickAddHotkey: (() => {
      const value = givenOr(p.quickAddHotkey, current.quickAddHotkey);
      return isHotkeyId(value) ? value : current.quickAddHotkey;
    })(),
    digestTime: isDigestTime(p.digestTime) ? p.digestTime : current.digestTime,
  };
  for (const key of BOOLEAN_KEYS) next[key] = givenOr(p[key], current[key]) as boolean;
  return ordered(next);
}

/** Writes the complete object; throws when storage is full or blocked. */
export function saveDisplaySettings(settings: DisplaySettings, storage: Storage | null = safeLocalStorage()): void {
  if (!storage) throw new Error('无法保存设置：本地存储不可用');
  storage.setItem(DISPLAY_SETTINGS_KEY, JSON.stringify(ordered(settings)));
}
