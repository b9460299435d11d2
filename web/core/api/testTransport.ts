// A scripted stand-in for the network, plugged in as the client's adapter in unit tests.
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';

export interface SeenRequest {
  method: string;
  url: string;
  authorization: string | undefined;
  body: unknown;
  /** The request's time-out in milliseconds. */
  timeout: number | undefined;
  /** The query parameters, present only on a request that has some. */
  params?: Record<string, unknown>;
}

export type Route = (request: SeenRequest) => { status: number; data?: unknown } | 'network' | Promise<{ status: number; data?: unknown } | 'network'>;

/** An adapter that answers from `route` and records every request it saw. */
export function fakeTransport(route: Route): { adapter: AxiosAdapter; seen: SeenRequest[] } {
  const seen: SeenRequest[] = [];
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const headers = config.headers instanceof AxiosHeaders ? config.headers : new AxiosHeaders(config.headers);
    let body: unknown = config.data;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        // keep text
      }
    }
    const request: SeenRequest = {
      method: (config.method ?? 'get').toUpperCase(),
      url: config.url ?? '',
      authorization: headers.get('Authorization') as string | undefined,
      body,
      timeout: config.timeout,
      ...(config.params ? { params: config.params as Record<string, unknown> } : {}),
    };
    seen.push(request);
    const answer = await route(request);
    if (answer === 'network') throw new AxiosError('Network Error', 'ERR_NETWORK', config);
    const response: AxiosResponse = {
      data: answer.data,
      status: answer.status,
      statusText: String(answer.status),
      headers: new AxiosHeaders(),
      config,
      request: null,
    };
    if (answer.status >= 200 && answer.status < 300) return response;
    throw new AxiosError(`Request failed with status code ${answer.status}`, undefined, config, null, response);
  };
  return { adapter, seen };
}
