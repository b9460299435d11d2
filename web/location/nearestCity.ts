// The built-in city nearest to a position: a linear scan over the flattened table.
import type { WeatherCity } from '../core/stores/displaySettingsStore';
import type { CityNode } from './cityNode';
import { cityTable } from './cityTable';

export interface CityPoint {
  name: string;
  lat: number;
  lon: number;
  /** False for a point that must never be answered: not finite, or (0, 0). */
  ok: boolean;
}

export const maxCityDistanceKm = 600;
const earthRadiusKm = 6371;

/** "Parent·Entry" below the first level, so the name is unique across the table. */
export function cityEntryName(entry: CityNode, parent: CityNode | undefined): string {
  return parent ? `${parent.n}·${entry.n}` : entry.n;
}

/** Pre-order: a province before its cities, a city before its districts, so ties go upwards. */
export function flattenCities(entries: readonly CityNode[], parent: CityNode | undefined, target: CityPoint[]): void {
  for (const entry of entries) {
    const [lon, lat] = entry.g;
    const ok = Number.isFinite(lat) && Number.isFinite(lon) && !(lat === 0 && lon === 0);
    target.push({ name: cityEntryName(entry, parent), lat, lon, ok });
    if (entry.d) flattenCities(entry.d, entry, target);
  }
}

export function haversineKm(lat1: number, lon1: number, lat2: number, lon2: number): number {
  const rad = Math.PI / 180;
  const phi1 = lat1 * rad;
  const phi2 = lat2 * rad;
  const dPhi = (lat2 - lat1) * rad;
  const dLambda = (lon2 - lon1) * rad;
  const a = Math.sin(dPhi / 2) ** 2 + Math.cos(phi1) * Math.cos(phi2) * Math.sin(dLambda / 2) ** 2;
  return earthRadiusKm * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}

let flattened: CityPoint[] | undefined;

/** The flattened table, built on first use and kept for the page's life. */
export function flattenedCities(table: readonly CityNode[] = cityTable): CityPoint[] {
  if (!flattened) {
    flattened = [];
    flattenCities(table, undefined, flattened);
  }
  return flattened;
}

/** Nearest usable point within 600 km (exactly 600 included); the earlier point wins a tie. */
export function nearestIn(points: readonly CityPoint[], lat: number, lon: number): WeatherCity | null {
  let best: CityPoint | null = null;
  let bestKm = Infinity;
  for (const point of points) {
    if (!point.ok) continue;
    const km = haversineKm(lat, lon, point.lat, point.lon);
    if (km < bestKm) {
      best = point;
      bestKm = km;
    }
  }
  if (!best || bestKm > maxCityDistanceKm) return null;
  return { name: best.name, lat: best.lat, lon: best.lon };
}

export function nearestCity(lat: number, lon: number): WeatherCity | null {
  return nearestIn(flattenedCities(), lat, lon);
}
