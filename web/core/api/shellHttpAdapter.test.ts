import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fromBase64, toBase64 } from '../shell/invoke';
import { useAuthStore } from '../stores/authStore';
import { apiClient, errorMessage, errorStatus, getApiBaseUrl, isNetworkError } from './client';

interface Sent {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
}

/** The host's HTTP plug-in as the bridge sees it: fetch → rid, fetch_send → head, fetch_read_body → chunks. */
function fakeHost(answer: (sent: Sent) => { status: number; body?: string } | 'hang' | { fail: unknown }) {
  const sent: Sent[] = [];
  const pending = new Map<number, Sent>();
  let nextRid = 1;
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'plugin:http|fetch') {
      const cfg = args.clientConfig as { method: string; url: string; headers: [string, string][]; data: string | null };
      const s: Sent = {
        method: cfg.method,
        url: cfg.url,
        headers: Object.fromEntries(cfg.headers),
        body: cfg.data === null ? null : new TextDecoder().decode(fromBase64(cfg.data)),
      };
      sent.push(s);
      const rid = nextRid++;
      pending.set(rid, s);
      return rid;
    }
    if (cmd === 'plugin:http|fetch_send') {
      const s = pending.get(args.rid as number)!;
      const a = answer(s);
      if (a === 'hang') return new Promise(() => {});
      if ('fail' in a) throw a.fail;
      (s as Sent & { reply?: string }).reply = a.body ?? '';
      return { status: a.status, statusText: 'X', url: s.url, headers: [['content-type', 'application/json']], rid: args.rid };
    }
    if (cmd === 'plugin:http|fetch_read_body') {
      const s = pending.get(args.rid as number) as Sent & { reply?: string };
      const data = toBase64(new TextEncoder().encode(s.reply ?? ''));
      s.reply = '';
      return { data, done: true };
    }
    return null;
  });
  (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__ = {
    invoke,
    transformCallback: () => 0,
    unregisterCallback: () => {},
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  return { sent, invoke };
}

beforeEach(() => {
  localStorage.clear();
  useAuthStore.getState().loginWithTokens({
    user_id: 'u1', username: 'a', role: 'user', device_id: 'd', access_token: 'tok', refresh_token: 'r',
  });
});

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('requests through the host', () => {
  it('sends the query, the bearer token and a JSON body, and parses the JSON reply', async () => {
    const { sent } = fakeHost(() => ({ status: 200, body: '{"data":{"ok":true}}' }));
    const reply = await apiClient.get('/search?x=1', { params: { q: '会议 a&b', limit: 5, skip: null, none: undefined } });
    expect(reply.data).toEqual({ data: { ok: true } });
    expect(sent[0].method).toBe('GET');
    expect(sent[0].url).toBe(`${getApiBaseUrl()}/search?x=1&q=${encodeURIComponent('会议 a&b')}&limit=5`);
    expect(sent[0].headers.Authorization).toBe('Bearer tok');
    expect(sent[0].body).toBeNull();

    await apiClient.post('/sync/pull', { since: 7 });
    expect(sent[1].method).toBe('POST');
    expect(sent[1].body).toBe('{"since":7}');
    expect(sent[1].headers['Content-Type'] ?? sent[1].headers['content-type']).toMatch(/^application\/json/);
  });

  it('a failure status carries the reply: its status and the server message reach the caller', async () => {
    fakeHost((s) =>
      s.url.endsWith('/auth/refresh') ? { status: 500, body: 'oops' } : { status: 400, body: '{"message":"邮箱或密码错误"}' },
    );
    const error = await apiClient.post('/auth/login', {}).catch((e) => e);
    expect(error.message).toBe('Request failed with status code 400');
    expect(error.code).toBeUndefined();
    expect(errorStatus(error)).toBe(400);
    expect(errorMessage(error)).toBe('邮箱或密码错误');
  });

  it('a reply body that is not JSON stays text', async () => {
    fakeHost(() => ({ status: 502, body: '<html>bad</html>' }));
    const error = await apiClient.get('/x').catch((e) => e);
    expect(error.response.data).toBe('<html>bad</html>');
    expect(errorMessage(error)).toBe('请求失败，请重试');
  });

  it.each([
    ['a refused URL (text)', 'url not allowed', '"url not allowed"'],
    ['no value', null, 'Network Error (null)'],
    ['an error with a cause', Object.assign(new Error('send failed'), { cause: new Error('ECONNREFUSED') }), 'send failed | cause: ECONNREFUSED | '],
  ])('a transport failure (%s) is a network error with the URL and the description', async (_n, fail, description) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost(() => ({ fail }));
    const error = await apiClient.get('/x').catch((e) => e);
    expect(error.code).toBe('ERR_NETWORK');
    expect(error.message.startsWith(`桌面端网络请求失败 (${getApiBaseUrl()}/x): ${description}`)).toBe(true);
    expect(isNetworkError(error)).toBe(true);
    expect(errorMessage(error)).toBe('无法连接服务器');
    expect(console.error).toHaveBeenCalled();
  });

  it('a server that never answers fails after the 10,000 ms timeout as a network error', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { invoke } = fakeHost(() => 'hang');
    let settled: unknown = 'pending';
    const request = apiClient.get('/slow').then(
      () => (settled = 'resolved'),
      (e) => (settled = e),
    );
    await vi.advanceTimersByTimeAsync(9_999);
    expect(settled).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await request;
    expect((settled as { code: string }).code).toBe('ERR_NETWORK');
    expect(errorMessage(settled)).toBe('无法连接服务器');
    expect(invoke).toHaveBeenCalledWith('plugin:http|fetch_cancel', { rid: 1 }, undefined);
  });

  it('a refused token is refreshed through the host as well', async () => {
    const { sent } = fakeHost((s) => {
      if (s.url.endsWith('/auth/refresh')) {
        return { status: 200, body: JSON.stringify({ data: { user_id: 'u1', username: 'a', role: 'user', device_id: 'd', access_token: 'tok2', refresh_token: 'r' } }) };
      }
      return s.headers.Authorization === 'Bearer tok2' ? { status: 200, body: '{"data":1}' } : { status: 401, body: '{}' };
    });
    const reply = await apiClient.get('/x');
    expect(reply.data).toEqual({ data: 1 });
    expect(sent.map((s) => s.url.replace(getApiBaseUrl(), ''))).toEqual(['/x', '/auth/refresh', '/x']);
  });
});
