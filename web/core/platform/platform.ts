// Which host the page runs in.
import type { PlatformKind } from '../db/types';

export type { PlatformKind };

/** The object the web-view shell injects into every page it hosts. */
export const SHELL_INTERNALS_KEY = '__MERIVANE_INTERNALS__';

/** True when the page runs inside the web-view shell (desktop or mobile host). */
export function isInsideShell(): boolean {
  if (typeof window === 'undefined') return false;
  const internals = (window as unknown as Record<string, unknown>)[SHELL_INTERNALS_KEY];
  return internals !== undefined && internals !== null;
}

/** The browser's user-agent text, "" when there is none. */
export function userAgentText(): string {
  return typeof navigator !== 'undefined' && typeof navigator.userAgent === 'string'
    ? navigator.userAgent
    : '';
}

/** The browser's platform text, "" when there is none. */
export function platformText(): string {
  return typeof navigator !== 'undefined' && typeof navigator.platform === 'string'
    ? navigator.platform
    : '';
}

/** The platform kind; sent to the server as `device_type`. */
export function getPlatform(): PlatformKind {
  if (!isInsideShell()) return 'web';
  return /android/i.test(userAgentText()) ? 'android' : 'desktop';
}
