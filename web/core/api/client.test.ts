import { AxiosError } from 'axios';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AUTH_STORAGE_KEY, readStoredSession, useAuthStore } from '../stores/authStore';
import type { SessionPayload } from './auth';
import { apiClient, errorMessage, errorStatus, isNetworkError, joinUrl } from './client';
import { fakeTransport, type Route } from './testTransport';

const payload = (n: number, extra: Partial<SessionPayload> = {}): SessionPayload => ({
  user_id: 'u1',
  username: 'alice',
  email: 'alice@example.com',
  role: 'user',
  device_id: 'd1',
  access_token: `access-${n}`,
  refresh_token: `refresh-${n}`,
  ...extra,
});

const originalAdapter = apiClient.defaults.adapter;

function useTransport(route: Route) {
  const t = fakeTransport(route);
  apiClient.defaults.adapter = t.adapter;
  return t.seen;
}

beforeEach(() => {
  localStorage.clear();
  useAuthStore.getState().loginWithTokens(payload(1));
});

afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
  useAuthStore.getState().logout();
});

describe('token refresh on 401', () => {
  it('two requests refused together share one refresh and are both repeated with the new token', async () => {
    const seen = useTransport(async (req) => {
      if (req.url === '/auth/refresh') {
        await new Promise((r) => setTimeout(r, 5));
        return { status: 200, data: { data: payload(2) } };
      }
      return req.authorization === 'Bearer access-2'
        ? { status: 200, data: { data: { path: req.url } } }
        : { status: 401, data: { message: '登录已过期' } };
    });
    const [a, b] = await Promise.all([apiClient.get('/a'), apiClient.post('/b', { x: 1 })]);
    expect(a.data.data.path).toBe('/a');
    expect(b.data.data.path).toBe('/b');
    expect(seen.filter((r) => r.url === '/auth/refresh')).toHaveLength(1);
    expect(seen.filter((r) => r.url === '/auth/refresh')[0].body).toEqual({ refresh_token: 'refresh-1' });
    expect(seen.filter((r) => r.url === '/b').map((r) => r.authorization)).toEqual(['Bearer access-1', 'Bearer access-2']);
    expect(seen.find((r) => r.url === '/b' && r.authorization === 'Bearer access-2')?.body).toEqual({ x: 1 });
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!).accessToken).toBe('access-2');
  });

  it('a repeated request refused again fails with that 401 and no second refresh', async () => {
    const seen = useTransport((req) =>
      req.url === '/auth/refresh' ? { status: 200, data: { data: payload(2) } } : { status: 401, data: { message: '无权限' } },
    );
    const error = await apiClient.get('/a').catch((e) => e);
    expect(errorStatus(error)).toBe(401);
    expect(seen.map((r) => r.url)).toEqual(['/a', '/auth/refresh', '/a']);
    expect(useAuthStore.getState().accessToken).toBe('access-2');
  });

  it.each([401, 500])('a refresh answered with %i logs out and removes the stored session', async (status) => {
    useTransport((req) => (req.url === '/auth/refresh' ? { status, data: { message: 'x' } } : { status: 401 }));
    const error = await apiClient.get('/a').catch((e) => e);
    expect(errorStatus(error)).toBe(401);
    expect(useAuthStore.getState().accessToken).toBeNull();
    expect(useAuthStore.getState().userId).toBeNull();
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it('a refresh that fails on the network keeps the session', async () => {
    useTransport((req) => (req.url === '/auth/refresh' ? 'network' : { status: 401 }));
    const error = await apiClient.get('/a').catch((e) => e);
    expect(errorStatus(error)).toBe(401);
    expect(useAuthStore.getState().accessToken).toBe('access-1');
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!).refreshToken).toBe('refresh-1');
  });

  it('without a refresh token nothing is refreshed and the caller gets the 401', async () => {
    useAuthStore.getState().logout();
    const seen = useTransport(() => ({ status: 401 }));
    const error = await apiClient.get('/a').catch((e) => e);
    expect(errorStatus(error)).toBe(401);
    expect(seen).toHaveLength(1);
    expect(seen[0].authorization).toBeUndefined();
  });

  it('a log out while the refresh runs stays a log out', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    useTransport(async (req) => {
      if (req.url !== '/auth/refresh') return { status: 401 };
      await gate;
      return { status: 200, data: { data: payload(2) } };
    });
    const request = apiClient.get('/a').catch((e) => e);
    await new Promise((r) => setTimeout(r, 0));
    useAuthStore.getState().logout();
    release();
    expect(errorStatus(await request)).toBe(401);
    expect(useAuthStore.getState().accessToken).toBeNull();
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it('a 401 of the refresh call itself is never refreshed', async () => {
    const seen = useTransport(() => ({ status: 401 }));
    await useAuthStore.getState().refresh();
    expect(seen.map((r) => r.url)).toEqual(['/auth/refresh']);
    expect(useAuthStore.getState().accessToken).toBeNull();
  });
});

describe('error helpers', () => {
  const failure = (status: number, data: unknown) =>
    new AxiosError('Request failed', undefined, undefined, null, {
      status,
      data,
      statusText: '',
      headers: {},
      config: {} as never,
    });
  it.each([
    ['server message', failure(400, { message: '邮箱或密码错误' }), '邮箱或密码错误', 400, false],
    ['empty message', failure(400, { message: '' }), '请求失败，请重试', 400, false],
    ['non-JSON failure body', failure(502, '<html>bad gateway</html>'), '请求失败，请重试', 502, false],
    ['no reply', new AxiosError('Network Error', 'ERR_NETWORK'), '无法连接服务器', 0, true],
    ['timeout without reply', new AxiosError('timeout', 'ECONNABORTED'), '请求失败，请重试', 0, true],
    ['not a request failure', new Error('boom'), '请求失败，请重试', 0, false],
  ])('%s', (_name, error, message, status, network) => {
    expect(errorMessage(error)).toBe(message);
    expect(errorStatus(error)).toBe(status);
    expect(isNetworkError(error)).toBe(network);
  });

  it.each([
    ['http://h/api/v1', '', 'http://h/api/v1'],
    ['http://h/api/v1//', '//auth/login', 'http://h/api/v1/auth/login'],
    ['http://h/api/v1', 'HTTPS://other/x', 'HTTPS://other/x'],
    ['', '/sync/pull', '/sync/pull'],
  ])('joinUrl(%s, %s)', (base, path, joined) => {
    expect(joinUrl(base, path)).toBe(joined);
  });
});

describe('stored session', () => {
  it('keeps its keys in order, a missing e-mail as "", and is dropped when the username is empty', () => {
    useAuthStore.getState().loginWithTokens(payload(3, { email: undefined, role: 'admin' }));
    const raw = localStorage.getItem(AUTH_STORAGE_KEY)!;
    expect(Object.keys(JSON.parse(raw))).toEqual([
      'userId', 'username', 'email', 'role', 'deviceId', 'accessToken', 'refreshToken',
    ]);
    expect(JSON.parse(raw).email).toBe('');
    expect(useAuthStore.getState().email).toBeNull();
    expect(useAuthStore.getState().isAdmin).toBe(true);
    expect(readStoredSession()).toMatchObject({ userId: 'u1', accessToken: 'access-3', isAdmin: true });

    useAuthStore.getState().loginWithTokens(payload(4, { username: '' }));
    expect(useAuthStore.getState().accessToken).toBe('access-4');
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it('reads a broken or partial stored value without failing', () => {
    localStorage.setItem(AUTH_STORAGE_KEY, '{not json');
    expect(readStoredSession().accessToken).toBeNull();
    localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ userId: 'u9', accessToken: 't' }));
    expect(readStoredSession()).toMatchObject({ userId: 'u9', accessToken: 't', refreshToken: null, role: null, isAdmin: false });
  });
});
