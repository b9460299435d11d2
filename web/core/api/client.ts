// The one HTTP client of the sync server.
import axios, { AxiosError, type AxiosInstance, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import { isInsideShell } from '../platform/platform';
import { useAuthStore } from '../stores/authStore';
import { shellHttpAdapter } from './shellHttpAdapter';
import { getApiBaseUrl } from './url';

export { errorMessage, errorStatus, isNetworkError } from './errors';
export { getApiBaseUrl, joinUrl, setApiBaseUrl } from './url';

export const DEFAULT_TIMEOUT_MS = 10_000;

type RetriableConfig = InternalAxiosRequestConfig & { _retried?: boolean };

export const apiClient: AxiosInstance = axios.create({ timeout: DEFAULT_TIMEOUT_MS });

/**
 * Posts a body as the JSON text written here, sent as it is. Axios copies a plain object body
 * before sending it and leaves out the keys `__proto__`, `constructor` and `prototype` on the
 * way, and such a key may be a record id.
 */
export function postJson<T = unknown>(url: string, body: unknown): Promise<AxiosResponse<T>> {
  return apiClient.post<T>(url, JSON.stringify(body), {
    headers: { 'Content-Type': 'application/json' },
    transformRequest: [(text: string) => text],
  });
}

apiClient.interceptors.request.use((config) => {
  config.baseURL = getApiBaseUrl();
  if (isInsideShell()) config.adapter = shellHttpAdapter;
  const token = useAuthStore.getState().accessToken;
  if (token) {
    config.headers.set('Authorization', `Bearer ${token}`);
  } else {
    config.headers.delete('Authorization');
  }
  return config;
});

// One refresh serves every request refused while it runs, so a burst of 401s
// (the chunks of a sync, say) costs a single "/auth/refresh".
let sharedRefresh: Promise<string | null> | null = null;

function refreshOnce(): Promise<string | null> {
  if (!sharedRefresh) {
    sharedRefresh = useAuthStore
      .getState()
      .refresh()
      .finally(() => {
        sharedRefresh = null;
      });
  }
  return sharedRefresh;
}

function isRefreshPath(url: string): boolean {
  let path = url.split('?')[0];
  if (path.endsWith('/')) path = path.slice(0, -1);
  return path.endsWith('/auth/refresh');
}

apiClient.interceptors.response.use(undefined, async (error: unknown) => {
  if (!(error instanceof AxiosError) || !error.config) throw error;
  const config = error.config as RetriableConfig;
  if (error.response?.status !== 401 || !config.url || config._retried || isRefreshPath(config.url)) {
    throw error;
  }
  config._retried = true;
  const token = await refreshOnce();
  if (!token) throw error;
  config.headers.set('Authorization', `Bearer ${token}`);
  return apiClient.request(config);
});
