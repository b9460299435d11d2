// Finds the weather city where the user is: the device position first, else the network
// address, mapped to the nearest built-in city. Failures are errors with fixed messages.
import { IP_GEOLOCATION_ORIGIN } from '../core/config/hosts';
import { isInsideShell } from '../core/platform/platform';
import { invoke } from '../core/shell/invoke';
import type { WeatherCity } from '../core/stores/displaySettingsStore';
import { nearestCity } from './nearestCity';
import { timeoutSignal } from './weatherClient';

export interface Position {
  lat: number;
  lon: number;
}

export interface LocateResult {
  city: WeatherCity;
  source: 'gps' | 'ip';
}

export const gpsOutOfRange = 'gps-out-of-range';
export const ipOutOfRange = 'ip-out-of-range';

const positionOptions: PositionOptions = { enableHighAccuracy: true, timeout: 8_000, maximumAge: 300_000 };
/** The position request's own timeout does not cover the permission prompt; this bounds both. */
export const devicePositionLimitMs = 10_000;
const ipTimeoutMs = 8_000;

/** The device's position, or null for every kind of failure (the reason is not reported). */
export function devicePosition(): Promise<Position | null> {
  const geolocation = typeof navigator === 'undefined' ? undefined : navigator.geolocation;
  if (!geolocation) return Promise.resolve(null);
  return new Promise((resolve) => {
    const limit = setTimeout(() => resolve(null), devicePositionLimitMs);
    const settle = (position: Position | null) => {
      clearTimeout(limit);
      resolve(position);
    };
    try {
      geolocation.getCurrentPosition(
        (p) => settle({ lat: p.coords.latitude, lon: p.coords.longitude }),
        () => settle(null),
        positionOptions,
      );
    } catch {
      settle(null);
    }
  });
}

/** A JSON number as it is, a text holding a number as that number, anything else NaN. */
function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

export async function ipLocate(): Promise<Position> {
  const response = await fetch(`${IP_GEOLOCATION_ORIGIN}/`, { signal: timeoutSignal(ipTimeoutMs) });
  if (!response.ok) throw new Error(`ip-locate http ${response.status}`);
  const reply = (await response.json()) as { latitude?: unknown; longitude?: unknown; success?: unknown };
  const lat = toNumber(reply.latitude);
  const lon = toNumber(reply.longitude);
  if (reply.success === false || !Number.isFinite(lat) || !Number.isFinite(lon)) {
    throw new Error('ip-locate payload malformed');
  }
  return { lat, lon };
}

/** The host's own lookup, which bypasses the web view's proxy; null outside the host. */
export async function ipLocateNative(): Promise<Position | null> {
  if (!isInsideShell()) return null;
  let answer: { latitude?: unknown; longitude?: unknown };
  try {
    answer = (await invoke('ip_locate_direct')) as typeof answer;
  } catch (error) {
    throw new Error(String(error));
  }
  const lat = toNumber(answer?.latitude);
  const lon = toNumber(answer?.longitude);
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) throw new Error('ip-locate-direct payload malformed');
  return { lat, lon };
}

export async function locateCity(): Promise<LocateResult> {
  const device = await devicePosition();
  if (device) {
    const city = nearestCity(device.lat, device.lon);
    if (!city) throw new Error(gpsOutOfRange);
    return { city, source: 'gps' };
  }

  // A failed page lookup fails the whole lookup with its own error.
  const position = await ipLocate();
  let city = nearestCity(position.lat, position.lon);
  // A web view behind a proxy is placed where the proxy stands; the host asks directly.
  if (!city) {
    const native = await ipLocateNative().catch(() => null);
    if (native) city = nearestCity(native.lat, native.lon);
  }
  if (city) return { city, source: 'ip' };
  throw new Error(ipOutOfRange);
}
