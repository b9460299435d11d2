// Test support: a desktop host whose save dialog and file write are recorded.
import { vi } from 'vitest';

export interface HostWrite {
  path: string;
  bytes: Uint8Array;
  headers: Record<string, string>;
}

export interface FakeHost {
  invoke: ReturnType<typeof vi.fn>;
  dialogCalls: unknown[];
  writes: HostWrite[];
}

/**
 * Installs a fake host. `choose` answers the save dialog (a path, or null for cancel,
 * or an Error to fail it); `writeError` makes the file write fail.
 */
export function installFakeHost(
  choose: (defaultPath: string) => string | null | Error,
  writeError?: string,
): FakeHost {
  const dialogCalls: unknown[] = [];
  const writes: HostWrite[] = [];
  const invoke = vi.fn(async (cmd: string, args: unknown, opts?: { headers?: Record<string, string> }) => {
    if (cmd === 'plugin:dialog|save') {
      dialogCalls.push(args);
      const answer = choose((args as { options: { defaultPath: string } }).options.defaultPath);
      if (answer instanceof Error) throw answer.message;
      return answer;
    }
    if (cmd === 'plugin:fs|write_file') {
      if (writeError) throw writeError;
      const headers = opts?.headers ?? {};
      writes.push({ path: decodeURIComponent(headers.path), bytes: args as Uint8Array, headers });
      return null;
    }
    throw `unexpected command ${cmd}`;
  });
  (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__ = {
    invoke,
    transformCallback: () => 0,
    unregisterCallback: () => {},
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  return { invoke, dialogCalls, writes };
}

export function removeFakeHost(): void {
  delete (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__;
}

export interface FakeDownloads {
  /** Blobs handed to createObjectURL, by URL. */
  blobs: Map<string, Blob>;
  revoked: string[];
  /** Anchors clicked: their href and download name. */
  clicks: Array<{ href: string; download: string }>;
  restore(): void;
}

/** jsdom has no object URLs and no downloads: record both. */
export function installFakeDownloads(): FakeDownloads {
  const blobs = new Map<string, Blob>();
  const revoked: string[] = [];
  const clicks: Array<{ href: string; download: string }> = [];
  let n = 0;
  const u = URL as unknown as Record<string, unknown>;
  const saved = { create: u.createObjectURL, revoke: u.revokeObjectURL };
  u.createObjectURL = (blob: Blob) => {
    const url = `blob:fake/${++n}`;
    blobs.set(url, blob);
    return url;
  };
  u.revokeObjectURL = (url: string) => {
    revoked.push(url);
  };
  const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ href: this.getAttribute('href') ?? '', download: this.download });
  });
  return {
    blobs,
    revoked,
    clicks,
    restore() {
      u.createObjectURL = saved.create;
      u.revokeObjectURL = saved.revoke;
      click.mockRestore();
    },
  };
}

export async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}
