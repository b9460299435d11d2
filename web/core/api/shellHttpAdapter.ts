// Requests from inside the desktop host go through the host's HTTP plug-in: the page
// runs on its own scheme, where the web view's own networking cannot reach the server.
import {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from 'axios';
import { loadShellHttp } from '../shell/bindings';
import { joinUrl } from './url';

/** What the page needs of the plug-in binding's fetch. */
export interface ShellFetchReply {
  status: number;
  statusText: string;
  headers: Headers | Record<string, string>;
  text(): Promise<string>;
}
export type ShellFetch = (
  url: string,
  init: { method: string; headers: Record<string, string>; body?: string; signal?: AbortSignal },
) => Promise<ShellFetchReply>;

let binding: Promise<ShellFetch> | null = null;

function loadFetch(): Promise<ShellFetch> {
  if (!binding) {
    binding = loadShellHttp().then((mod) => mod.fetch as unknown as ShellFetch);
    // A failed load must not poison every later request.
    binding.catch(() => {
      binding = null;
    });
  }
  return binding;
}

/** The URL with its query parameters; null or absent parameters are left out. */
export function requestUrl(config: InternalAxiosRequestConfig): string {
  let url = joinUrl(config.baseURL ?? '', config.url ?? '');
  const params = config.params as Record<string, unknown> | undefined;
  if (params && typeof params === 'object') {
    const parts: string[] = [];
    for (const [name, value] of Object.entries(params)) {
      if (value === null || value === undefined) continue;
      parts.push(`${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`);
    }
    if (parts.length > 0) url += (url.includes('?') ? '&' : '?') + parts.join('&');
  }
  return url;
}

function requestHeaders(config: InternalAxiosRequestConfig): Record<string, string> {
  const source: Record<string, unknown> =
    config.headers instanceof AxiosHeaders ? config.headers.toJSON() : ((config.headers ?? {}) as Record<string, unknown>);
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(source)) {
    if (value === null || value === undefined || typeof value === 'object' || typeof value === 'function') continue;
    headers[name] = String(value);
  }
  return headers;
}

/** A readable account of whatever a failed send threw. */
export function describeFailure(failure: unknown): string {
  if (failure === null || failure === undefined) return 'Network Error (null)';
  if (failure instanceof Error) {
    const parts = [failure.message];
    const cause = (failure as { cause?: unknown }).cause;
    if (cause !== undefined && cause !== null) {
      parts.push(`cause: ${cause instanceof Error ? cause.message : String(cause)}`);
    }
    if (failure.stack) parts.push(failure.stack);
    return parts.join(' | ');
  }
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch {
    // Not serialisable: fall back to its text.
  }
  return String(failure);
}

function replyHeaders(headers: ShellFetchReply['headers']): AxiosHeaders {
  const out = new AxiosHeaders();
  if (typeof (headers as Headers).forEach === 'function' && typeof (headers as Headers).get === 'function') {
    (headers as Headers).forEach((value, name) => out.set(name, value));
  } else {
    for (const [name, value] of Object.entries(headers ?? {})) out.set(name, String(value));
  }
  return out;
}

export const shellHttpAdapter: AxiosAdapter = async (config) => {
  const method = (config.method ?? 'get').toUpperCase();
  const url = requestUrl(config);
  const headers = requestHeaders(config);
  let body: string | undefined;
  if (config.data !== undefined && config.data !== null) {
    body = typeof config.data === 'string' ? config.data : JSON.stringify(config.data);
    if (!('Content-Type' in headers) && !('content-type' in headers)) headers['Content-Type'] = 'application/json';
  }

  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let reply: ShellFetchReply;
  let raw: string;
  try {
    const fetch = await loadFetch();
    const sent = (async () => {
      const r = await fetch(url, { method, headers, body, signal: controller.signal });
      return { r, t: await r.text() };
    })();
    const timeout = config.timeout && config.timeout > 0 ? config.timeout : 0;
    const outcome = timeout
      ? await Promise.race([
          sent,
          new Promise<never>((_, reject) => {
            timer = setTimeout(() => {
              controller.abort();
              reject(new Error(`timeout of ${timeout}ms exceeded`));
            }, timeout);
          }),
        ])
      : await sent;
    reply = outcome.r;
    raw = outcome.t;
  } catch (failure) {
    console.error('shell http request failed', url, failure);
    throw new AxiosError(`桌面端网络请求失败 (${url}): ${describeFailure(failure)}`, 'ERR_NETWORK', config);
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }

  let data: unknown = raw;
  if (raw !== '') {
    try {
      data = JSON.parse(raw);
    } catch {
      data = raw;
    }
  }
  const response: AxiosResponse = {
    data,
    status: reply.status,
    statusText: reply.statusText,
    headers: replyHeaders(reply.headers),
    config,
    request: null,
  };
  if (reply.status >= 200 && reply.status <= 299) return response;
  throw new AxiosError(`Request failed with status code ${reply.status}`, undefined, config, null, response);
};
