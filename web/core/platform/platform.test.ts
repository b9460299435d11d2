import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  androidModel,
  appleDeviceKind,
  browserName,
  DEVICE_ID_KEY,
  desktopOsName,
  deviceName,
  getDeviceId,
  resetDeviceIdMemoryForTests,
} from './device';
import { derivedId, newId, uuidV4From } from './ids';
import { getPlatform, isInsideShell } from './platform';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const UA = {
  edgeWin:
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0',
  chromeLinux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36',
  webkitGtk: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  firefoxMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:120.0) Gecko/20100101 Firefox/120.0',
  pixel:
    'Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/UD1A.230803.041; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.0.0 Mobile Safari/537.36',
  androidNoModel: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148',
  bare: 'curl/8.0',
};

function setShell(present: boolean) {
  const w = window as unknown as Record<string, unknown>;
  if (present) w.__MERIVANE_INTERNALS__ = Object.freeze({ invoke: () => Promise.resolve(null) });
  else delete w.__MERIVANE_INTERNALS__;
}

afterEach(() => {
  setShell(false);
  vi.restoreAllMocks();
});

describe('ids', () => {
  test('newId gives distinct version-4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 200 }, () => newId()));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(UUID_V4);
  });

  test('uuidV4From: ready generator, random bytes, or none', () => {
    expect(uuidV4From({ randomUUID: () => 'given' })).toBe('given');
    const fromBytes = uuidV4From({
      getRandomValues: <T extends ArrayBufferView | null>(a: T) => {
        (a as unknown as Uint8Array).fill(0xff);
        return a;
      },
    });
    expect(fromBytes).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(uuidV4From(null)).toMatch(UUID_V4);
    expect(uuidV4From()).toMatch(UUID_V4);
  });

  test('derivedId: the same texts give the same version-8 UUID, any other text or split another', async () => {
    const id = await derivedId('import', 'u1', 'task', 'a1');
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await derivedId('import', 'u1', 'task', 'a1')).toBe(id);
    const others = await Promise.all([
      derivedId('import', 'u2', 'task', 'a1'),
      derivedId('import', 'u1', 'note', 'a1'),
      derivedId('import', 'u1', 'taska1'),
      derivedId('import', 'u1t', 'ask', 'a1'),
    ]);
    expect(new Set([id, ...others]).size).toBe(5);
  });
});

describe('device id', () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    resetDeviceIdMemoryForTests();
  });

  test('made once and kept', () => {
    const id = getDeviceId();
    expect(id).toMatch(UUID_V4);
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(id);
    expect(getDeviceId()).toBe(id);
  });

  test.each([
    ['upper-case v4 kept', '3F2504E0-4F89-41D3-9A0C-0305E82C3301', true],
    ['version 1 kept', '3f2504e0-4f89-11d3-9a0c-0305e82c3301', true],
    ['version 6 replaced', '3f2504e0-4f89-61d3-9a0c-0305e82c3301', false],
    ['variant c replaced', '3f2504e0-4f89-41d3-ca0c-0305e82c3301', false],
    ['garbage replaced', 'not-an-id', false],
  ])('stored id: %s', (_name, stored, kept) => {
    localStorage.setItem(DEVICE_ID_KEY, stored);
    const id = getDeviceId();
    if (kept) expect(id).toBe(stored);
    else {
      expect(id).not.toBe(stored);
      expect(id).toMatch(UUID_V4);
      expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(id);
    }
  });

  test('blocked localStorage falls back to sessionStorage, then memory; stable per page life', () => {
    const blocked = () => {
      throw new Error('blocked');
    };
    const sessionMap = new Map<string, string>();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(function (this: Storage, key: string) {
      if (this === window.localStorage) blocked();
      return sessionMap.get(key) ?? null;
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, v: string) {
      if (this === window.localStorage) blocked();
      sessionMap.set(key, v);
    });
    const a = getDeviceId();
    expect(getDeviceId()).toBe(a);
    expect(sessionMap.get(DEVICE_ID_KEY)).toBe(a);

    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(blocked);
    const b = getDeviceId();
    expect(b).toMatch(UUID_V4);
    expect(getDeviceId()).toBe(b);
  });
});

describe('platform kind and device name', () => {
  test('outside the shell the page is "web"', () => {
    expect(isInsideShell()).toBe(false);
    expect(getPlatform()).toBe('web');
  });

  test('inside the shell: desktop unless the user agent names Android', () => {
    setShell(true);
    expect(isInsideShell()).toBe(true);
    const ua = vi.spyOn(navigator, 'userAgent', 'get');
    ua.mockReturnValue(UA.webkitGtk);
    expect(getPlatform()).toBe('desktop');
    ua.mockReturnValue(UA.pixel);
    expect(getPlatform()).toBe('android');
  });

  test.each([
    ['desktop host on Windows', UA.edgeWin, 'Win32', true, '桌面端 · Windows'],
    ['desktop host on Linux (our WebKitGTK host)', UA.webkitGtk, 'Linux x86_64', true, '桌面端 · Linux'],
    ['Edge browser on Windows', UA.edgeWin, 'Win32', false, 'Edge · Windows'],
    ['Chrome on Linux', UA.chromeLinux, '', false, 'Chrome · Linux'],
    ['Firefox on a Mac', UA.firefoxMac, 'MacIntel', false, 'Firefox · macOS'],
    ['Android host with model', UA.pixel, 'Linux armv8l', true, '安卓 · Pixel 8'],
    ['Android host without model', UA.androidNoModel, '', true, '安卓设备'],
    ['Android browser', UA.pixel, '', false, 'Chrome · Pixel 8'],
    ['Android browser without model', UA.androidNoModel, '', false, 'Chrome · 安卓'],
    ['iPhone in the host', UA.iphone, 'iPhone', true, 'iPhone'],
    ['iPad in Safari', UA.ipad, 'MacIntel', false, '浏览器 · iPad'],
    ['unknown everything', UA.bare, '', false, '浏览器 · 未知'],
  ])('%s', (_name, ua, platform, inside, expected) => {
    expect(deviceName(ua, platform, inside)).toBe(expected);
  });

  test('name helpers', () => {
    expect(browserName(UA.edgeWin)).toBe('Edge');
    expect(browserName(UA.iphone)).toBe('Safari');
    expect(desktopOsName('', 'win32')).toBe('Windows');
    expect(desktopOsName('x LINUX y', '')).toBe('Linux');
    expect(androidModel('Mozilla/5.0 (Linux; ANDROID 13;  SM-G990B build/TP1A) x')).toBe('SM-G990B');
    expect(androidModel('Mozilla/5.0 (Linux; Android 14) AppleWebKit; foo')).toBeNull();
    expect(androidModel(UA.chromeLinux)).toBeNull();
    expect(appleDeviceKind('ipod touch')).toBe('iPod');
    expect(appleDeviceKind(UA.chromeLinux)).toBeNull();
  });
});
