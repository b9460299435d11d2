// The host's file writing, for files the user picked in the save dialog. Loaded on first use.
import { invoke } from './invoke';

/** Creates or overwrites `path` with `data`; rejects with the host's error text. */
export async function writeFile(path: string, data: Uint8Array | string): Promise<void> {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  await invoke<void>('plugin:fs|write_file', bytes, {
    headers: { path: encodeURIComponent(path), options: '{}' },
  });
}
