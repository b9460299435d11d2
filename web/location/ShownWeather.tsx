// What a weather trigger shows in the header: nothing while the weather is off or its first
// reading is on its way, the set-up guide while no city is chosen, else the reading.
import type { ReactNode } from 'react';
import { useDisplaySettingsStore, type WeatherCity } from '../core/stores/displaySettingsStore';
import { useWeather } from './useWeather';
import type { WeatherReading } from './weatherClient';
import { weatherTooltip } from './weatherText';
import { WeatherGuide } from './WeatherGuide';

export interface ShownWeatherProps {
  onOpenSettings: () => void;
  /** The trigger for a reading; `tip` is its tooltip text. */
  children: (reading: WeatherReading, city: WeatherCity, tip: string) => ReactNode;
}

export function ShownWeather({ onOpenSettings, children }: ShownWeatherProps) {
  const showWeather = useDisplaySettingsStore((s) => s.showWeather);
  const city = useDisplaySettingsStore((s) => s.weatherCity);
  const reading = useWeather(showWeather, city);

  if (!showWeather) return null;
  if (!city) return <WeatherGuide onClick={onOpenSettings} />;
  if (!reading) return null;
  return children(reading, city, weatherTooltip(reading));
}
