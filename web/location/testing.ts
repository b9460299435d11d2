// Test helpers of the weather and location screens: a scripted fetch, a scripted position
// service and the two layouts.
import { vi } from 'vitest';

export interface FetchCall {
  url: string;
  init?: RequestInit;
}

type Answer = Response | Error | (() => Response | Promise<Response>);

/** Replaces fetch; each call takes the answer of the first route whose prefix its URL has. */
export function scriptFetch(routes: Record<string, Answer>) {
  const calls: FetchCall[] = [];
  const fetchStub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    calls.push({ url, init });
    const prefix = Object.keys(routes).find((p) => url.startsWith(p));
    if (prefix === undefined) throw new TypeError(`unexpected request ${url}`);
    const answer = routes[prefix];
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer() : answer.clone();
  });
  vi.stubGlobal('fetch', fetchStub);
  return { calls, routes };
}

export const json = (body: unknown, status = 200) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

/** A forecast reply as Open-Meteo gives it. */
export function forecast(temp: unknown, code: unknown, daily?: { max: unknown[]; min: unknown[]; code: unknown[] }) {
  return json({
    current: { temperature_2m: temp, weather_code: code },
    ...(daily ? { daily: { temperature_2m_max: daily.max, temperature_2m_min: daily.min, weather_code: daily.code } } : {}),
  });
}

/** The device's position service: a position, a refusal, or a prompt that is never answered. */
export function scriptGeolocation(answer: { lat: number; lon: number } | 'denied' | 'silent' | 'absent') {
  const getCurrentPosition = vi.fn((ok: PositionCallback, fail: PositionErrorCallback, _options?: PositionOptions) => {
    if (answer === 'denied') fail({ code: 1, message: 'denied' } as GeolocationPositionError);
    else if (answer !== 'silent' && answer !== 'absent') {
      ok({ coords: { latitude: answer.lat, longitude: answer.lon } } as GeolocationPosition);
    }
  });
  Object.defineProperty(navigator, 'geolocation', {
    value: answer === 'absent' ? undefined : { getCurrentPosition },
    configurable: true,
  });
  return getCurrentPosition;
}

/** The phone layout (true) or the wide one. */
export function layout(mobile: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: mobile && query.includes('max-width'),
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}
