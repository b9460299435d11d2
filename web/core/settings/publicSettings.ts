// Settings the sync server publishes to every page, logged in or not.
import { apiClient } from '../api/client';

/** Named numeric settings; the page reads only the poll interval. */
export type PublicSettings = Record<string, unknown> & {
  sync_interval_seconds?: unknown;
};

/** The periodic sync interval until the server's value is known (or when it gives none usable). */
export const DEFAULT_SYNC_INTERVAL_SECONDS = 10;

/** GET "/settings/public"; rejects on failure (callers drop it). */
export async function fetchPublicSettings(): Promise<PublicSettings> {
  const reply = await apiClient.get<{ data?: unknown }>('/settings/public');
  const data = reply.data?.data;
  return typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as PublicSettings) : {};
}

/**
 * The poll interval the server publishes, in seconds, when it is a positive finite
 * number; otherwise `current` stays, so a bad value can never stop or flood the timer.
 */
export function syncIntervalSeconds(
  settings: PublicSettings | null | undefined,
  current: number = DEFAULT_SYNC_INTERVAL_SECONDS,
): number {
  const value = settings?.sync_interval_seconds;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : current;
}
