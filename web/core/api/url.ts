// Where the sync server lives.
import { SYNC_SERVER_ORIGIN } from '../config/hosts';
import { isInsideShell } from '../platform/platform';

const API_PATH = '/api/v1';
let override: string | null = null;

function configuredOrigin(): string {
  return SYNC_SERVER_ORIGIN !== '' ? SYNC_SERVER_ORIGIN : 'http://127.0.0.1:8787';
}

/**
 * The base URL of every endpoint. Inside the desktop host the page is served from its own
 * scheme, so the server's configured origin is used; a page served over http(s) is served by
 * the sync server itself, so its own origin is the server's.
 */
export function getApiBaseUrl(): string {
  if (override !== null) return override;
  if (!isInsideShell() && typeof location !== 'undefined' && /^https?:$/.test(location.protocol)) {
    return location.origin + API_PATH;
  }
  return configuredOrigin().replace(/\/+$/, '') + API_PATH;
}

/** Points the client at another server (tests and tools that run outside a page). */
export function setApiBaseUrl(url: string | null): void {
  override = url;
}

/** Joins a base URL and a path with exactly one "/"; absolute paths and an empty base pass unchanged. */
export function joinUrl(base: string, path: string): string {
  if (path === '') return base;
  if (base === '' || /^https?:\/\//i.test(path)) return path;
  return base.replace(/\/+$/, '') + '/' + path.replace(/^\/+/, '');
}
