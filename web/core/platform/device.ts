// Device identity: the installation's id and a human-readable device name.
import { uuidV4From, type RandomSource } from './ids';
import { isInsideShell, platformText, userAgentText } from './platform';

export const DEVICE_ID_KEY = 'calendar.deviceId';

// Any UUID of versions 1 to 5 with the RFC 4122 variant, either letter case.
const DEVICE_ID_PATTERN =
  /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

let memoryDeviceId: string | null = null;

function cryptoSource(): RandomSource | null {
  const c = (globalThis as { crypto?: RandomSource }).crypto;
  if (!c || typeof c.getRandomValues !== 'function') return null;
  return { getRandomValues: c.getRandomValues.bind(c) };
}

function idFromStorage(storage: Storage): string {
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored !== null && DEVICE_ID_PATTERN.test(stored)) return stored;
  const fresh = uuidV4From(cryptoSource());
  storage.setItem(DEVICE_ID_KEY, fresh);
  return fresh;
}

/** This installation's device id (sent as `device_id`). */
export function getDeviceId(): string {
  try {
    return idFromStorage(window.localStorage);
  } catch {
    // Storage blocked: fall through to the session, then to memory.
  }
  try {
    return idFromStorage(window.sessionStorage);
  } catch {
    // Also blocked.
  }
  if (memoryDeviceId === null) memoryDeviceId = uuidV4From(cryptoSource());
  return memoryDeviceId;
}

/** "Windows", "macOS", "Linux" or "未知". */
export function desktopOsName(userAgent: string, platform: string = platformText()): string {
  const ua = userAgent.toLowerCase();
  const pf = platform.toLowerCase();
  if (pf.includes('win') || ua.includes('windows')) return 'Windows';
  if (pf.includes('mac') || ua.includes('macintosh')) return 'macOS';
  if (pf.includes('linux') || ua.includes('linux')) return 'Linux';
  return '未知';
}

/** "Edge", "Chrome", "Firefox", "Safari" or "浏览器"; order matters (Edge also says Chrome). */
export function browserName(userAgent: string): string {
  if (userAgent.includes('Edg/')) return 'Edge';
  if (userAgent.includes('Chrome/')) return 'Chrome';
  if (userAgent.includes('Firefox/')) return 'Firefox';
  if (userAgent.includes('Safari/')) return 'Safari';
  return '浏览器';
}

/** The Android device model named in the user agent, or null. */
export function androidModel(userAgent: string): string | null {
  const at = userAgent.toLowerCase().indexOf('android');
  if (at < 0) return null;
  const m = /^[^;)]*;\s*([^;)]*)/.exec(userAgent.slice(at));
  if (!m) return null;
  const model = m[1].replace(/\s+build\/.*$/i, '').trim();
  return model === '' ? null : model;
}

/** "iPad", "iPhone", "iPod" or null. */
export function appleDeviceKind(userAgent: string): 'iPad' | 'iPhone' | 'iPod' | null {
  const ua = userAgent.toLowerCase();
  if (ua.includes('ipad')) return 'iPad';
  if (ua.includes('iphone')) return 'iPhone';
  if (ua.includes('ipod')) return 'iPod';
  return null;
}

/** The human-readable device name (sent as `device_name`). */
export function deviceName(
  userAgent: string = userAgentText(),
  platform: string = platformText(),
  insideShell: boolean = isInsideShell(),
): string {
  const sep = ' · ';
  if (/android/i.test(userAgent)) {
    const model = androidModel(userAgent);
    if (insideShell) return model ? `安卓${sep}${model}` : '安卓设备';
    return `${browserName(userAgent)}${sep}${model ?? '安卓'}`;
  }
  const apple = appleDeviceKind(userAgent);
  if (apple) return insideShell ? apple : `${browserName(userAgent)}${sep}${apple}`;
  const os = desktopOsName(userAgent, platform);
  return insideShell ? `桌面端${sep}${os}` : `${browserName(userAgent)}${sep}${os}`;
}

/** Forgets the in-memory fallback id; for tests only. */
export function resetDeviceIdMemoryForTests(): void {
  memoryDeviceId = null;
}
