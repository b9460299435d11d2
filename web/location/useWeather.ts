// The reading a weather widget shows, kept current by its own timer and by returns to the page.
import { useEffect, useState } from 'react';
import type { WeatherCity } from '../core/stores/displaySettingsStore';
import { cachedWeather, fetchWeather, weatherCacheTtlMs, weatherRefreshMs, type WeatherReading } from './weatherClient';

/** Restarts when `enabled` changes or another city object arrives (compared by identity). */
export function useWeather(enabled: boolean, city: WeatherCity | null): WeatherReading | null {
  const [reading, setReading] = useState<WeatherReading | null>(null);

  useEffect(() => {
    setReading(null);
    if (!enabled || !city) return;
    let live = true;
    const load = async () => {
      try {
        const fresh = await fetchWeather(city);
        if (live) setReading(fresh);
      } catch {
        // Errors are never shown: the last cached reading of any age, or what is shown now.
        const cached = cachedWeather(city);
        if (live && cached) setReading(cached);
      }
    };
    void load();
    const timer = setInterval(load, weatherRefreshMs);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void load();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      live = false;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [enabled, city]);

  return reading;
}

/** Older than an hour and served from the cache: marked "·缓存". */
export function isStale(reading: WeatherReading, now = Date.now()): boolean {
  return reading.fromCache && now - reading.fetchedAt > weatherCacheTtlMs;
}
