// The host's native save dialog. Loaded on first use.
import { invoke } from './invoke';

export interface SaveDialogOptions {
  /** The suggested file name. */
  defaultPath?: string;
  title?: string;
}

/** The chosen path, or null when the user cancelled. */
export async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  const path = await invoke<string | null>('plugin:dialog|save', { options });
  return path ?? null;
}
