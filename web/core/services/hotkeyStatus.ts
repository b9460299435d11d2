// The host's last answer to a quick-add hot key registration. A key held by another program
// leaves the user without a quick-add key, so the settings show the host's reason until a
// later registration succeeds.
import { create } from 'zustand';

export interface HotkeyStatus {
  /** The host's error text of the latest registration; null after a success or before any. */
  hotkeyError: string | null;
}

export const useHotkeyStatus = create<HotkeyStatus>()(() => ({ hotkeyError: null }));

let latestRequest = 0;

/** Registers the key through `send`; only the newest request's answer is kept. */
export function trackHotkeyAnswer(send: () => Promise<unknown>): void {
  const request = ++latestRequest;
  send().then(
    () => {
      if (request === latestRequest) useHotkeyStatus.setState({ hotkeyError: null });
    },
    (error: unknown) => {
      if (request === latestRequest) useHotkeyStatus.setState({ hotkeyError: hostErrorText(error) });
    },
  );
}

function hostErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
