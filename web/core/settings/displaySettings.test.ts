import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  contrastWithWhite,
  defaultSettings,
  DISPLAY_SETTING_KEYS,
  DISPLAY_SETTINGS_KEY,
  ensureReadableColor,
  type DisplaySettings,
} from './displaySettings';

// The store reads localStorage once when its module loads, so each case loads a
// fresh copy of the module after arranging storage.
async function freshStore() {
  vi.resetModules();
  return (await import('../stores/displaySettingsStore')).useDisplaySettingsStore;
}

function storeWith(stored: Record<string, unknown> | string): void {
  localStorage.setItem(DISPLAY_SETTINGS_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
}

function settingsOf(state: DisplaySettings): DisplaySettings {
  return Object.fromEntries(DISPLAY_SETTING_KEYS.map((k) => [k, state[k]])) as unknown as DisplaySettings;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('reading the stored settings', () => {
  it.each<[string, Record<string, unknown> | string, Partial<DisplaySettings>]>([
    ['a size above the range is clamped', { calendarFontSize: 30 }, { calendarFontSize: 22 }],
    ['a size given as text falls back', { calendarFontSize: '16' }, { calendarFontSize: 14 }],
    ['a cell size below the range is clamped, fractions kept', { cellFontSize: 8.5, calendarFontSize: 12.5 }, { cellFontSize: 9, calendarFontSize: 12.5 }],
    ['a light colour falls back to the default', { calendarColor: '#ffffff', cellFontColor: '#777777' }, { calendarColor: '#334155', cellFontColor: '#334155' }],
    ['a readable colour keeps its letter case', { calendarColor: '#1E293B', cellFontColor: '#0F172a' }, { calendarColor: '#1E293B', cellFontColor: '#0F172a' }],
    ['weeks are corrected', { weeks: 12 }, { weeks: 8 }],
    ['rest days keep valid integers once, in order', { restDays: [6, 6, 7, '0'] }, { restDays: [6] }],
    ['rest days that are not a list give the weekend', { restDays: '0,6' }, { restDays: [0, 6] }],
    ['missing showHolidays and smartParse read as on', { showNotes: 1 }, { showHolidays: true, smartParse: true, showNotes: true }],
    ['booleans convert false, null, 0 and "" to off', { showHolidays: false, smartParse: 0, showReminder: 'yes', dailyDigest: '' }, { showHolidays: false, smartParse: false, showReminder: true, dailyDigest: false }],
    ['a weather city needs numeric lat/lon and a text name', { weatherCity: { name: '杭州', lat: '30', lon: 120 } }, { weatherCity: null }],
    ['a valid weather city is taken whole', { weatherCity: { name: '杭州', lat: 30.2, lon: 120.1, id: 7 } }, { weatherCity: { name: '杭州', lat: 30.2, lon: 120.1, id: 7 } as never }],
    ['an unknown hot key falls back', { quickAddHotkey: 'ctrl+alt+x' }, { quickAddHotkey: 'alt+shift+c' }],
    ['a known hot key is kept', { quickAddHotkey: 'ctrl+shift+d' }, { quickAddHotkey: 'ctrl+shift+d' }],
    ['a one-digit hour is refused', { digestTime: '8:00' }, { digestTime: '08:00' }],
    ['99:99 passes the format rule', { digestTime: '99:99' }, { digestTime: '99:99' }],
    ['the font is taken as stored', { calendarFont: 'cursive' }, { calendarFont: 'cursive' }],
    ['text that is not JSON gives every default', '{broken', {}],
    ['a JSON value that is no object gives every default', '[1,2]', {}],
  ])('%s', async (_name, stored, expected) => {
    storeWith(stored);
    const state = settingsOf((await freshStore()).getState());
    expect(state).toEqual({ ...defaultSettings(), ...expected });
    expect(Object.keys(state)).toEqual(DISPLAY_SETTING_KEYS);
  });

  it('gives the defaults when storage cannot be read', async () => {
    storeWith({ calendarFontSize: 20 });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    expect(settingsOf((await freshStore()).getState())).toEqual(defaultSettings());
  });
});

describe('changing settings', () => {
  const city = { name: '北京', lat: 39.9, lon: 116.4 };

  // Each case starts from the defaults with a chosen weather city and calendar colour.
  it.each<[string, Partial<DisplaySettings> | Record<string, unknown>, Partial<DisplaySettings>]>([
    ['a size below the range is clamped', { calendarFontSize: 8.5 }, { calendarFontSize: 10 }],
    ['a size that is no number falls back to the default', { calendarFontSize: 'big' as never, cellFontSize: 30 }, { calendarFontSize: 14, cellFontSize: 18 }],
    ['white keeps the colour in force', { calendarColor: '#ffffff' }, { calendarColor: '#1e293b' }],
    ['black is accepted', { calendarColor: '#000000' }, { calendarColor: '#000000' }],
    ['#767676 (about 4.54) is accepted', { calendarColor: '#767676' }, { calendarColor: '#767676' }],
    ['#777777 (about 4.48) is refused', { calendarColor: '#777777' }, { calendarColor: '#1e293b' }],
    ['five hex digits keep the colour in force', { calendarColor: '#00000' }, { calendarColor: '#1e293b' }],
    ['weeks 2.5 gives 0', { weeks: 2.5 }, { weeks: 0 }],
    ['weeks -1 gives 1', { weeks: -1 }, { weeks: 1 }],
    ['weeks 9 gives 8', { weeks: 9 }, { weeks: 8 }],
    ['rest days 6, 6, 7, "0" give [6]', { restDays: [6, 6, 7, '0'] as never }, { restDays: [6] }],
    ['an empty rest-day list gives the weekend', { restDays: [] }, { restDays: [0, 6] }],
    ['rest days [7] give the weekend', { restDays: [7] }, { restDays: [0, 6] }],
    ['booleans are taken as given', { showNotes: true, showHolidays: false }, { showNotes: true, showHolidays: false }],
    ['null keeps a boolean in force', { showHolidays: null as never }, {}],
    ['a one-digit hour keeps the digest time', { digestTime: '8:00' }, {}],
    ['99:99 is accepted by the format rule', { digestTime: '99:99' }, { digestTime: '99:99' }],
    ['weatherCity null clears the city', { weatherCity: null }, { weatherCity: null }],
    ['a partial without weatherCity keeps it', { showWeather: true }, { showWeather: true }],
    ['an unknown hot key keeps the one in force', { quickAddHotkey: 'ctrl+alt+x' as never }, {}],
    ['a known hot key is taken', { quickAddHotkey: 'alt+shift+d' }, { quickAddHotkey: 'alt+shift+d' }],
  ])('%s', async (_name, partial, expected) => {
    const store = await freshStore();
    store.getState().updateDisplaySettings({ weatherCity: city, calendarColor: '#1e293b' });
    const before = settingsOf(store.getState());
    store.getState().updateDisplaySettings(partial as Partial<DisplaySettings>);
    const after = settingsOf(store.getState());
    expect(after).toEqual({ ...before, ...expected });
    // Saved in full, keys in order, exactly what the state shows.
    const saved = localStorage.getItem(DISPLAY_SETTINGS_KEY)!;
    expect(saved).toBe(JSON.stringify(after));
  });

  it('keeps the rest-day list in force while other settings change, and a new list when they change', async () => {
    const store = await freshStore();
    const held = store.getState().restDays;
    store.getState().updateDisplaySettings({ cellFontSize: 15 });
    expect(store.getState().restDays).toBe(held);
    store.getState().updateDisplaySettings({ restDays: [6, 0] });
    expect(store.getState().restDays).toEqual([6, 0]);
    expect(held).toEqual([0, 6]);
    const second = store.getState().restDays;
    store.getState().updateDisplaySettings({ calendarFontSize: 16, restDays: [6, 0] });
    expect(store.getState().restDays).toBe(second);
  });

  it('survives a reload, and reset saves the defaults', async () => {
    let store = await freshStore();
    store.getState().updateDisplaySettings({ weeks: 3, restDays: [5, 6], showWeather: true });
    store = await freshStore();
    expect(store.getState()).toMatchObject({ weeks: 3, restDays: [5, 6], showWeather: true });
    store.getState().resetDisplaySettings();
    expect(settingsOf(store.getState())).toEqual(defaultSettings());
    expect(JSON.parse(localStorage.getItem(DISPLAY_SETTINGS_KEY)!)).toEqual(defaultSettings());
  });

  it('a failed save throws and leaves the state and storage unchanged', async () => {
    const store = await freshStore();
    store.getState().updateDisplaySettings({ weeks: 2 });
    const before = settingsOf(store.getState());
    const savedBefore = localStorage.getItem(DISPLAY_SETTINGS_KEY);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store.getState().updateDisplaySettings({ weeks: 5, showNotes: true })).toThrow();
    expect(() => store.getState().resetDisplaySettings()).toThrow();
    expect(settingsOf(store.getState())).toEqual(before);
    expect(localStorage.getItem(DISPLAY_SETTINGS_KEY)).toBe(savedBefore);
  });
});

describe('contrast against white', () => {
  it.each([
    ['#334155', 10.35, '#334155'],
    ['#ffffff', 1, 'fb'],
    ['#000000', 21, '#000000'],
    ['#767676', 4.54, '#767676'],
    ['#777777', 4.48, 'fb'],
    ['#ABCDEF', 1.65, 'fb'],
  ])('%s has a contrast of about %f', (color, contrast, result) => {
    expect(contrastWithWhite(color)).toBeCloseTo(contrast, 1);
    expect(ensureReadableColor(color, 'fb')).toBe(result);
  });

  it.each([['334155'], ['#33415g'], ['#3341550'], [null], [0x334155]])('%s is no colour', (value) => {
    expect(contrastWithWhite(value)).toBeNull();
    expect(ensureReadableColor(value, 'fb')).toBe('fb');
  });
});
