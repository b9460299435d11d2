// Shared pieces of the background services' tests.
export const MIN = 60_000;
export const DAY = 86_400_000;

/** Makes the page look like it runs inside a host; the user agent decides which one. */
export function enterHost(kind: 'desktop' | 'android', invoke: (cmd: string, args?: unknown) => Promise<unknown>) {
  const callbacks = new Map<number, (message: unknown) => void>();
  let next = 1;
  (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__ = {
    invoke,
    transformCallback(cb: (message: unknown) => void) {
      callbacks.set(next, cb);
      return next++;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  const agent = kind === 'android' ? 'Mozilla/5.0 (Linux; Android 14) Merivane' : 'Mozilla/5.0 (X11; Linux x86_64)';
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  return {
    callbacks,
    /** Delivers a host event to every registered callback. */
    emit(event: string) {
      for (const cb of [...callbacks.values()]) cb({ event, id: 1, payload: null });
    },
  };
}

export function leaveHost(): void {
  delete (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__;
  Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 (jsdom)', configurable: true });
}
