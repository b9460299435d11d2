// The display settings in memory. A change is saved first and only then shown, so
// the page never runs on a setting that a reload would lose.
import { create } from 'zustand';
import {
  applySettingsChange,
  defaultSettings,
  DISPLAY_SETTING_KEYS,
  readDisplaySettings,
  saveDisplaySettings,
  type DisplaySettings,
} from '../settings/displaySettings';

export type { DisplaySettings, HotkeyId, WeatherCity } from '../settings/displaySettings';

export interface DisplaySettingsActions {
  /** Keys absent or null keep their value (`weatherCity` null clears the city); throws when saving fails. */
  updateDisplaySettings: (partial: Partial<DisplaySettings>) => void;
  /** Saves and shows the defaults; throws when saving fails. */
  resetDisplaySettings: () => void;
}

export type DisplaySettingsState = DisplaySettings & DisplaySettingsActions;

/** The 21 setting keys of the state, without the actions. */
export function pickDisplaySettings(state: DisplaySettings): DisplaySettings {
  const out = {} as Record<keyof DisplaySettings, unknown>;
  for (const key of DISPLAY_SETTING_KEYS) out[key] = state[key];
  return out as DisplaySettings;
}

// Settings are per installation: logging out or switching user keeps them, so this
// store registers no reset.
export const useDisplaySettingsStore = create<DisplaySettingsState>()((set, get) => ({
  ...readDisplaySettings(),

  updateDisplaySettings(partial) {
    const next = applySettingsChange(pickDisplaySettings(get()), partial);
    saveDisplaySettings(next);
    set(next);
  },

  resetDisplaySettings() {
    const next = defaultSettings();
    saveDisplaySettings(next);
    set(next);
  },
}));
