// The page's side of the desktop host's bridge. The host injects a frozen object
// `window.__MERIVANE_INTERNALS__` before any page script runs; its presence is how the page knows
// it runs inside the host. Every call is answered: a value, or a rejection with the plain error text.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  /** Request headers sent with a raw byte body (e.g. the target path of a file write). */
  headers?: Record<string, string>;
}

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellInternals {
  invoke(cmd: string, args?: InvokeArgs, opts?: InvokeOptions): Promise<unknown>;
  transformCallback(callback: (message: ShellEvent) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata: { windowLabel: string; webviewLabel: string };
}

declare global {
  interface Window {
    __MERIVANE_INTERNALS__?: ShellInternals;
  }
}

export function shellInternals(): ShellInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__MERIVANE_INTERNALS__;
}

/** Calls a host command; rejects with the host's error text (a string). */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs, opts?: InvokeOptions): Promise<T> {
  const internals = shellInternals();
  if (!internals) return Promise.reject('不在桌面客户端中运行，无法调用本机功能');
  return internals.invoke(cmd, args ?? {}, opts) as Promise<T>;
}

export type UnlistenFn = () => void;

/**
 * Listens for a host event. The returned function stops listening; it is safe to call more
 * than once and before the registration has completed.
 */
export async function listen<T = unknown>(event: string, handler: (message: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const internals = shellInternals();
  if (!internals) throw '不在桌面客户端中运行，无法监听本机事件';
  const callback = internals.transformCallback(handler as (message: ShellEvent) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  } catch (error) {
    internals.unregisterCallback(callback);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    internals.unregisterCallback(callback);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

/** Bytes to standard Base64, the form binary bodies cross the bridge in. */
export function toBase64(bytes: Uint8Array): string {
  let text = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    text += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}
