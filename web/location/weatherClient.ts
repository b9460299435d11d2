// The weather of one city from Open-Meteo, with the last answer per position kept in
// localStorage for an hour so a position costs at most one request an hour.
import { WEATHER_ORIGIN } from '../core/config/hosts';
import type { WeatherCity } from '../core/stores/displaySettingsStore';

export interface WeatherData {
  temp: number;
  code: number;
  tomorrowMax: number;
  tomorrowMin: number;
  tomorrowCode: number;
}

export interface WeatherReading extends WeatherData {
  /** When the data came from the service, in ms since the epoch. */
  fetchedAt: number;
  fromCache: boolean;
}

export interface WeatherCacheEntry {
  data: WeatherData;
  fetchedAt: number;
}

type Position = Pick<WeatherCity, 'lat' | 'lon'>;

export const weatherCacheTtlMs = 3_600_000;
export const weatherRefreshMs = 1_800_000;
const requestTimeoutMs = 8_000;

/** toFixed rounds the exact stored value, a tie away from zero: the key's documented rounding. */
export function weatherCacheKey(city: Position): string {
  return `calendar.weather.cache.${city.lat.toFixed(2)},${city.lon.toFixed(2)}`;
}

export function readWeatherCache(city: Position): WeatherCacheEntry | null {
  try {
    const text = localStorage.getItem(weatherCacheKey(city));
    if (text === null) return null;
    const entry: unknown = JSON.parse(text);
    if (typeof entry !== 'object' || entry === null) return null;
    const { data, fetchedAt } = entry as Partial<WeatherCacheEntry>;
    return typeof fetchedAt === 'number' && isWeatherData(data) ? { data, fetchedAt } : null;
  } catch {
    return null;
  }
}

/** A kept answer whose every figure is a number (an older page or a hand may have left another). */
function isWeatherData(data: unknown): data is WeatherData {
  if (typeof data !== 'object' || data === null) return false;
  const d = data as Record<string, unknown>;
  return (['temp', 'code', 'tomorrowMax', 'tomorrowMin', 'tomorrowCode'] as const).every((key) => Number.isFinite(d[key]));
}

export function writeWeatherCache(city: Position, data: WeatherData): void {
  try {
    localStorage.setItem(weatherCacheKey(city), JSON.stringify({ data, fetchedAt: Date.now() }));
  } catch {
    // Only the caching is lost; the reading is still answered.
  }
}

export function cachedWeather(city: Position): WeatherReading | null {
  const entry = readWeatherCache(city);
  return entry ? { ...entry.data, fetchedAt: entry.fetchedAt, fromCache: true } : null;
}

/** The number as the service should read it: every digit it holds, never in exponent form. */
function plainDecimal(value: number): string {
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return value.toFixed(20).replace(/\.?0+$/, '');
}

export function weatherUrl(city: Position): string {
  const query = [
    ['latitude', plainDecimal(city.lat)],
    ['longitude', plainDecimal(city.lon)],
    ['current', 'temperature_2m,weather_code'],
    ['daily', 'temperature_2m_max,temperature_2m_min,weather_code'],
    ['timezone', 'auto'],
    ['forecast_days', '4'],
  ]
    .map(([key, value]) => `${key}=${value}`)
    .join('&');
  return `${WEATHER_ORIGIN}/v1/forecast?${query}`;
}

export function timeoutSignal(ms: number): AbortSignal | undefined {
  return typeof AbortSignal !== 'undefined' && typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(ms) : undefined;
}

const isNumber = (value: unknown): value is number => typeof value === 'number';
/** A half goes towards positive infinity (2.5 gives 3, -2.5 gives -2); + 0 turns -0 into 0. */
const rounded = (value: number) => Math.round(value) + 0;
const roundedOrZero = (value: unknown) => (isNumber(value) ? rounded(value) : 0);

interface ForecastReply {
  current?: { temperature_2m?: unknown; weather_code?: unknown };
  daily?: { temperature_2m_max?: unknown[]; temperature_2m_min?: unknown[]; weather_code?: unknown[] };
}

export async function fetchWeather(city: Position): Promise<WeatherReading> {
  const entry = readWeatherCache(city);
  if (entry && Date.now() - entry.fetchedAt < weatherCacheTtlMs) {
    return { ...entry.data, fetchedAt: entry.fetchedAt, fromCache: true };
  }
  const response = await fetch(weatherUrl(city), { signal: timeoutSignal(requestTimeoutMs) });
  if (!response.ok) throw new Error(`weather http ${response.status}`);
  const reply = (await response.json()) as ForecastReply;
  // A JSON null fails here with the platform's own error, as an unreadable body does.
  const current = reply.current;
  const daily = reply.daily;
  const temp = current?.temperature_2m;
  const code = current?.weather_code;
  if (!isNumber(temp) || !isNumber(code)) throw new Error('weather payload malformed');
  const tomorrowCode = daily?.weather_code?.[1];
  const data: WeatherData = {
    temp: rounded(temp),
    code,
    tomorrowMax: roundedOrZero(daily?.temperature_2m_max?.[1]),
    tomorrowMin: roundedOrZero(daily?.temperature_2m_min?.[1]),
    tomorrowCode: isNumber(tomorrowCode) ? tomorrowCode : code,
  };
  writeWeatherCache(city, data);
  return { ...data, fetchedAt: Date.now(), fromCache: false };
}
