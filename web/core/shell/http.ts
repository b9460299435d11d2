// The host's HTTP plug-in as a fetch: the page runs on the host's own scheme, so requests to the
// sync server go through the host. Loaded on first use.
import { fromBase64, invoke, toBase64 } from './invoke';

export interface ShellRequestInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
}

interface FetchSendReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface ReadBodyReply {
  data: string;
  done: boolean;
}

function abortError(): DOMException {
  return new DOMException('请求已取消', 'AbortError');
}

function bodyBytes(body: ShellRequestInit['body']): Uint8Array | null {
  if (body === undefined || body === null) return null;
  return typeof body === 'string' ? new TextEncoder().encode(body) : body;
}

export async function fetch(url: string, init: ShellRequestInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const headers = Array.isArray(init.headers) ? init.headers : Object.entries(init.headers ?? {});
  const body = bodyBytes(init.body);
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: {
      method: (init.method ?? 'GET').toUpperCase(),
      url,
      headers,
      data: body ? toBase64(body) : null,
    },
  });

  let aborted = false;
  const onAbort = () => {
    aborted = true;
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const head = await invoke<FetchSendReply>('plugin:http|fetch_send', { rid });
    if (aborted) throw abortError();
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      const part = await invoke<ReadBodyReply>('plugin:http|fetch_read_body', { rid: head.rid });
      if (aborted) throw abortError();
      if (part.data) {
        const bytes = fromBase64(part.data);
        chunks.push(bytes);
        total += bytes.length;
      }
      if (part.done) break;
    }
    const all = new Uint8Array(total);
    let at = 0;
    for (const c of chunks) {
      all.set(c, at);
      at += c.length;
    }
    // A null-body status may not carry a body in a Response.
    const nullBody = head.status === 204 || head.status === 205 || head.status === 304;
    const response = new Response(nullBody ? null : all, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    Object.defineProperty(response, 'url', { value: head.url });
    return response;
  } catch (error) {
    if (aborted) throw abortError();
    throw error;
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
