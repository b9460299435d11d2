import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enterHost, leaveHost } from '../core/services/testing';
import type { CityNode } from './cityNode';
import { devicePosition, devicePositionLimitMs, locateCity } from './locateCity';
import {
  cityEntryName,
  flattenCities,
  flattenedCities,
  haversineKm,
  maxCityDistanceKm,
  nearestCity,
  nearestIn,
  type CityPoint,
} from './nearestCity';
import { json, scriptFetch, scriptGeolocation } from './testing';

const ip = 'https://ipwho.is/';
const hangzhou = { lat: 30.2741, lon: 120.1551 };
const beijing = { lat: 39.9042, lon: 116.4074 };
const paris = { latitude: 48.8566, longitude: 2.3522, success: true, country_code: 'FR' };

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  leaveHost();
});

// A small table: a province and a city share a point, a district stands apart.
const fixture: CityNode[] = [
  {
    n: '甲省',
    g: [110, 30],
    d: [
      { n: '乙市', g: [110, 30], d: [{ n: '丙区', g: [111, 30] }, { n: '丁区', g: [111, 30] }] },
      { n: '零点', g: [0, 0] },
      { n: '坏点', g: [Number.NaN, 30] },
    ],
  },
  { n: '戊省', g: [120, 40] },
];
const fixturePoints = (): CityPoint[] => {
  const list: CityPoint[] = [];
  flattenCities(fixture, undefined, list);
  return list;
};

describe('nearest city', () => {
  it('flattens in pre-order with "parent·entry" names and marks unusable points', () => {
    expect(fixturePoints().map((p) => [p.name, p.ok])).toEqual([
      ['甲省', true], ['甲省·乙市', true], ['乙市·丙区', true], ['乙市·丁区', true],
      ['甲省·零点', false], ['甲省·坏点', false], ['戊省', true],
    ]);
    expect(cityEntryName(fixture[0], undefined)).toBe('甲省');
  });

  it.each([
    ['the province over the city at a shared point', 30, 110, '甲省'],
    ['the earlier of two districts at one point', 30, 111.001, '乙市·丙区'],
    ['nothing for (0, 0) though an entry sits there', 0, 0, null],
    ['nothing for a position that is not finite', Number.NaN, 110, null],
  ])('answers %s', (_case, lat, lon, name) => {
    expect(nearestIn(fixturePoints(), lat, lon)?.name ?? null).toBe(name);
  });

  it('accepts exactly 600 km and refuses a metre more', () => {
    // Due north of 戊省 along its meridian the distance grows with latitude alone.
    const degreesPerKm = 180 / (Math.PI * 6371);
    const at = (km: number) => nearestIn(fixturePoints().slice(-1), 40 + km * degreesPerKm, 120);
    expect(haversineKm(40, 120, 40 + maxCityDistanceKm * degreesPerKm, 120)).toBeCloseTo(600, 9);
    expect(at(600)?.name).toBe('戊省');
    expect(at(600.001)).toBeNull();
  });

  it('answers the entry point, not the user position, and flattens the table once', () => {
    const list = flattenedCities();
    expect(nearestCity(hangzhou.lat, hangzhou.lon)).toMatchObject({ name: expect.stringMatching(/^杭州市·/) });
    expect(nearestCity(45.75, 126.63)?.name).toMatch(/^哈尔滨市·|^黑龙江省/);
    expect(flattenedCities()).toBe(list);
    const city = nearestCity(beijing.lat, beijing.lon)!;
    expect(city.name).toMatch(/^北京市·/);
    expect([city.lat, city.lon]).not.toEqual([beijing.lat, beijing.lon]);
    expect(nearestCity(48.8566, 2.3522)).toBeNull();
  });
});

describe('device position', () => {
  it('asks once with high accuracy, 8 s and five minutes of age', async () => {
    const ask = scriptGeolocation(beijing);
    await expect(devicePosition()).resolves.toEqual(beijing);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(ask.mock.calls[0][2]).toEqual({ enableHighAccuracy: true, timeout: 8000, maximumAge: 300000 });
  });

  it('gives up after 10 s on a prompt nobody answers', async () => {
    vi.useFakeTimers();
    scriptGeolocation('silent');
    const position = devicePosition();
    await vi.advanceTimersByTimeAsync(devicePositionLimitMs - 1);
    let settled = false;
    void position.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(position).resolves.toBeNull();
  });
});

describe('locateCity', () => {
  beforeEach(() => {
    scriptGeolocation('denied');
  });

  it('a device position in China answers "gps" without any request', async () => {
    scriptGeolocation(beijing);
    const { calls } = scriptFetch({});
    await expect(locateCity()).resolves.toMatchObject({ source: 'gps', city: { name: expect.stringMatching(/^北京市·/) } });
    expect(calls).toEqual([]);
  });

  it('a device position abroad fails "gps-out-of-range" and asks nobody', async () => {
    scriptGeolocation({ lat: 48.8566, lon: 2.3522 });
    const { calls } = scriptFetch({});
    const invoke = vi.fn();
    enterHost('desktop', invoke);
    await expect(locateCity()).rejects.toThrow('gps-out-of-range');
    expect(calls).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['no position service', 'absent' as const],
    ['a refused permission', 'denied' as const],
  ])('with %s the page asks the IP service', async (_case, answer) => {
    scriptGeolocation(answer);
    const { calls } = scriptFetch({ [ip]: json({ latitude: '30.2741', longitude: hangzhou.lon, success: true }) });
    await expect(locateCity()).resolves.toMatchObject({ source: 'ip', city: { name: expect.stringMatching(/^杭州市·/) } });
    expect(calls.map((c) => c.url)).toEqual([ip]);
    expect(calls[0].init?.headers).toBeUndefined();
  });

  it.each([
    ['success false', json({ ...paris, latitude: 30, longitude: 120, success: false }), 'ip-locate payload malformed'],
    ['no latitude', json({ longitude: 120 }), 'ip-locate payload malformed'],
    ['a text that is no number', json({ latitude: 'north', longitude: 120 }), 'ip-locate payload malformed'],
    ['status 500', json({}, 500), 'ip-locate http 500'],
  ])('an IP reply with %s fails the lookup outside the host', async (_case, reply, message) => {
    scriptFetch({ [ip]: reply });
    await expect(locateCity()).rejects.toThrow(message);
  });

  it('an IP abroad outside the host fails "ip-out-of-range"', async () => {
    scriptFetch({ [ip]: json(paris) });
    await expect(locateCity()).rejects.toThrow('ip-out-of-range');
  });

  it.each([
    ['the host answers inside China', () => Promise.resolve({ latitude: 30.2741, longitude: 120.1551, country_code: 'CN' }), 'ip'],
    ['the host rejects', () => Promise.reject('ip-locate-direct http 502 Bad Gateway'), 'ip-out-of-range'],
    ['the host answers abroad as well', () => Promise.resolve({ latitude: 48.8, longitude: 2.3, country_code: 'FR' }), 'ip-out-of-range'],
    ['the host answers a number that is not finite', () => Promise.resolve({ latitude: null, longitude: 2.3 }), 'ip-out-of-range'],
  ])('an IP abroad inside the host: %s', async (_case, answer, outcome) => {
    scriptFetch({ [ip]: json(paris) });
    const invoke = vi.fn(answer);
    enterHost('desktop', invoke);
    const result = locateCity();
    if (outcome === 'ip') await expect(result).resolves.toMatchObject({ source: 'ip', city: { name: expect.stringMatching(/^杭州市·/) } });
    else await expect(result).rejects.toThrow(outcome);
    expect(invoke).toHaveBeenCalledWith('ip_locate_direct', {}, undefined);
  });

  it.each([
    ['status 500', json({}, 500), 'ip-locate http 500'],
    ['success false', json({ latitude: 30.2741, longitude: 120.1551, success: false }), 'ip-locate payload malformed'],
  ])('inside the host a page request with %s fails the lookup without asking the host', async (_case, reply, message) => {
    scriptFetch({ [ip]: reply });
    const invoke = vi.fn(() => Promise.resolve({ latitude: 30.2741, longitude: 120.1551 }));
    enterHost('desktop', invoke);
    await expect(locateCity()).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });
});
