import { afterEach, describe, expect, it } from 'vitest';
import { apiClient } from '../api/client';
import { fakeTransport, type Route } from '../api/testTransport';
import { useAuthStore } from '../stores/authStore';
import { DEFAULT_SYNC_INTERVAL_SECONDS, fetchPublicSettings, syncIntervalSeconds } from './publicSettings';

const originalAdapter = apiClient.defaults.adapter;
function serve(route: Route) {
  const t = fakeTransport(route);
  apiClient.defaults.adapter = t.adapter;
  return t.seen;
}
afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
  useAuthStore.setState({ accessToken: null, userId: null });
});

describe('public settings', () => {
  it('reads the data of GET "/settings/public", with the token when logged in', async () => {
    useAuthStore.setState({ accessToken: 'tok', userId: 'u1' });
    const seen = serve(() => ({ status: 200, data: { data: { sync_interval_seconds: 30, max_devices: 3 } } }));
    const settings = await fetchPublicSettings();
    expect(settings).toEqual({ sync_interval_seconds: 30, max_devices: 3 });
    expect(seen).toMatchObject([{ method: 'GET', url: '/settings/public', authorization: 'Bearer tok' }]);
    expect(syncIntervalSeconds(settings)).toBe(30);
  });

  it('rejects when the server cannot be reached', async () => {
    serve(() => 'network');
    await expect(fetchPublicSettings()).rejects.toThrow();
  });

  it.each([[0], [-5], [Number.NaN], [Number.POSITIVE_INFINITY], ['30'], [null], [undefined]])(
    'an interval of %s keeps the one in force',
    (value) => {
      expect(syncIntervalSeconds({ sync_interval_seconds: value })).toBe(DEFAULT_SYNC_INTERVAL_SECONDS);
      expect(syncIntervalSeconds({ sync_interval_seconds: value }, 45)).toBe(45);
    },
  );

  it('an interval of 2.5 s is taken as it is', () => {
    expect(syncIntervalSeconds({ sync_interval_seconds: 2.5 })).toBe(2.5);
    expect(syncIntervalSeconds(null)).toBe(10);
  });
});
