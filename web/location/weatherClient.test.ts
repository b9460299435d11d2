import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forecast, json, scriptFetch } from './testing';
import {
  cachedWeather,
  fetchWeather,
  readWeatherCache,
  weatherCacheKey,
  weatherCacheTtlMs,
  writeWeatherCache,
} from './weatherClient';
import { weatherConditionOf } from './weatherCondition';

const hangzhou = { name: '杭州市', lat: 30.245853, lon: 120.209947 };
const data = { temp: 21, code: 1, tomorrowMax: 25, tomorrowMin: 18, tomorrowCode: 3 };
const T0 = Date.UTC(2026, 5, 1, 8, 0, 0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function storeEntry(city: typeof hangzhou, fetchedAt: number) {
  localStorage.setItem(weatherCacheKey(city), JSON.stringify({ data, fetchedAt }));
}

describe('cache key', () => {
  it.each([
    [30.245853, 120.209947, '30.25,120.21'],
    [0.125, -0.125, '0.13,-0.13'], // exact halves go away from zero
    [30.245, 120.215, '30.25,120.22'], // the stored doubles lie just above the halves
    [1.005, 2.675, '1.00,2.67'], // …and these just below
    [39.904, 116.4, '39.90,116.40'],
  ])('%f, %f → …%s', (lat, lon, suffix) => {
    expect(weatherCacheKey({ lat, lon })).toBe(`calendar.weather.cache.${suffix}`);
  });
});

describe('reading and writing the cache', () => {
  it('stores data then fetchedAt, and reads it back', () => {
    writeWeatherCache(hangzhou, data);
    expect(localStorage.getItem(weatherCacheKey(hangzhou))).toBe(JSON.stringify({ data, fetchedAt: T0 }));
    expect(readWeatherCache(hangzhou)).toEqual({ data, fetchedAt: T0 });
  });

  it.each([
    ['not JSON', '{'],
    ['JSON null', 'null'],
    ['no fetchedAt', JSON.stringify({ data })],
    ['fetchedAt as text', JSON.stringify({ data, fetchedAt: '1' })],
    ['empty data', JSON.stringify({ data: 0, fetchedAt: 1 })],
  ])('an entry with %s counts as none', (_case, text) => {
    localStorage.setItem(weatherCacheKey(hangzhou), text);
    expect(readWeatherCache(hangzhou)).toBeNull();
    expect(cachedWeather(hangzhou)).toBeNull();
  });

  it('a failing storage costs only the caching', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    scriptFetch({ 'https://api.open-meteo.com/': forecast(20, 0) });
    await expect(fetchWeather(hangzhou)).resolves.toMatchObject({ temp: 20, fromCache: false });
    vi.restoreAllMocks();
  });
});

describe('fetchWeather', () => {
  it('asks with the unrounded position and the fixed query, and stores the reading', async () => {
    const { calls } = scriptFetch({ 'https://api.open-meteo.com/': forecast(21.4, 1, { max: [0, 24.5, 1], min: [0, -2.5, 1], code: [0, 3, 1] }) });
    const reading = await fetchWeather(hangzhou);
    expect(calls[0].url).toBe(
      'https://api.open-meteo.com/v1/forecast?latitude=30.245853&longitude=120.209947&current=temperature_2m,weather_code' +
        '&daily=temperature_2m_max,temperature_2m_min,weather_code&timezone=auto&forecast_days=4',
    );
    expect(calls[0].init?.headers).toBeUndefined();
    expect(reading).toEqual({ temp: 21, code: 1, tomorrowMax: 25, tomorrowMin: -2, tomorrowCode: 3, fetchedAt: T0, fromCache: false });
    expect(readWeatherCache(hangzhou)?.data).toEqual({ temp: 21, code: 1, tomorrowMax: 25, tomorrowMin: -2, tomorrowCode: 3 });
  });

  it.each([
    ['one minute old', T0 - 60_000, false],
    ['a millisecond short of an hour', T0 - weatherCacheTtlMs + 1, false],
    ['exactly an hour old', T0 - weatherCacheTtlMs, true],
    ['from the future (clock set back)', T0 + 30 * 60_000, false],
  ])('an entry %s: request made = %s', async (_case, fetchedAt, requested) => {
    storeEntry(hangzhou, fetchedAt);
    const { calls } = scriptFetch({ 'https://api.open-meteo.com/': forecast(9, 0) });
    const reading = await fetchWeather(hangzhou);
    expect(calls.length).toBe(requested ? 1 : 0);
    expect(reading.fromCache).toBe(!requested);
    expect(reading.fetchedAt).toBe(requested ? T0 : fetchedAt);
  });

  it('an entry from the future stays fresh until an hour after its instant', async () => {
    storeEntry(hangzhou, T0 + 30 * 60_000);
    const { calls } = scriptFetch({ 'https://api.open-meteo.com/': forecast(9, 0) });
    vi.setSystemTime(T0 + 89 * 60_000);
    await fetchWeather(hangzhou);
    expect(calls.length).toBe(0);
    vi.setSystemTime(T0 + 90 * 60_000);
    await fetchWeather(hangzhou);
    expect(calls.length).toBe(1);
  });

  it.each([
    ['no daily', forecast(-0.5, 61)],
    ['single-element daily arrays', forecast(-0.5, 61, { max: [5], min: [1], code: [2] })],
    ['daily values that are not numbers', forecast(-0.5, 61, { max: [5, '7'], min: [1, null], code: [2, '3'] })],
  ])('a reply with %s gives tomorrow 0 / 0 and the current code', async (_case, reply) => {
    scriptFetch({ 'https://api.open-meteo.com/': reply });
    await expect(fetchWeather(hangzhou)).resolves.toMatchObject({ temp: 0, code: 61, tomorrowMax: 0, tomorrowMin: 0, tomorrowCode: 61 });
  });

  it.each([
    ['a text temperature', forecast('21', 1), 'weather payload malformed'],
    ['no current code', forecast(21, undefined), 'weather payload malformed'],
    ['no current object', json({ daily: {} }), 'weather payload malformed'],
    ['status 503', json({}, 503), 'weather http 503'],
  ])('a reply with %s fails and keeps the stale entry', async (_case, reply, message) => {
    storeEntry(hangzhou, T0 - 2 * weatherCacheTtlMs);
    scriptFetch({ 'https://api.open-meteo.com/': reply });
    await expect(fetchWeather(hangzhou)).rejects.toThrow(message);
    expect(readWeatherCache(hangzhou)).toEqual({ data, fetchedAt: T0 - 2 * weatherCacheTtlMs });
  });

  it('fails with the platform error on a body that is not JSON or is null', async () => {
    scriptFetch({ 'https://api.open-meteo.com/': json('<html>') });
    await expect(fetchWeather(hangzhou)).rejects.toThrow(SyntaxError);
    scriptFetch({ 'https://api.open-meteo.com/': json('null') });
    await expect(fetchWeather(hangzhou)).rejects.toThrow(TypeError);
  });

  it('two cities that agree to two decimals share one entry, each request with its own position', async () => {
    const near = { name: '近处', lat: 30.2461, lon: 120.2101 };
    const { calls } = scriptFetch({ 'https://api.open-meteo.com/': forecast(10, 0) });
    await fetchWeather(hangzhou);
    await expect(fetchWeather(near)).resolves.toMatchObject({ fromCache: true });
    expect(calls.length).toBe(1);
    vi.setSystemTime(T0 + weatherCacheTtlMs);
    await fetchWeather(near);
    expect(calls[1].url).toContain('latitude=30.2461&longitude=120.2101&');
  });

  it('cachedWeather answers an entry of any age', () => {
    storeEntry(hangzhou, T0 - 30 * weatherCacheTtlMs);
    expect(cachedWeather(hangzhou)).toEqual({ ...data, fetchedAt: T0 - 30 * weatherCacheTtlMs, fromCache: true });
  });
});

describe('weather conditions', () => {
  it.each([
    [0, 'sun', '晴'], [1, 'partly', '晴间多云'], [2, 'cloud', '多云'], [3, 'cloud', '阴'],
    [4, 'cloud', '多云'], [45, 'fog', '雾'], [48, 'fog', '雾'], [50, 'cloud', '多云'],
    [51, 'rain', '毛毛雨'], [56, 'rain', '毛毛雨'], [57, 'rain', '毛毛雨'], [60, 'cloud', '多云'],
    [61, 'rain', '雨'], [66, 'rain', '雨'], [67, 'rain', '雨'], [71, 'snow', '雪'], [77, 'snow', '雪'],
    [80, 'rain', '阵雨'], [82, 'rain', '阵雨'], [85, 'snow', '阵雪'], [86, 'snow', '阵雪'],
    [94, 'cloud', '多云'], [95, 'storm', '雷暴'], [99, 'storm', '雷暴'], [2.5, 'cloud', '多云'],
  ])('code %s → %s %s', (code, icon, label) => {
    expect(weatherConditionOf(code)).toEqual({ icon, label });
  });
});
