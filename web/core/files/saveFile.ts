// The one way the page saves a file for the user.
//
// Inside the desktop host the user picks the place in the native save dialog and the
// host writes the bytes; everywhere else (browser, Android web view) the bytes become
// a download, and the page cannot tell where the browser put it.
import { getPlatform } from '../platform/platform';
import { loadShellDialog, loadShellFs } from '../shell/bindings';

export type SaveResult = 'saved' | 'cancelled';

export type SaveBytes = Uint8Array | ArrayBuffer | Blob;

/** How long a download's object URL stays valid; the browser has taken the bytes by then. */
export const DOWNLOAD_URL_LIFETIME_MS = 1000;

function isBlob(bytes: SaveBytes): bytes is Blob {
  return typeof (bytes as Blob).arrayBuffer === 'function' && typeof (bytes as Blob).type === 'string';
}

// Checked by shape, not `instanceof`: the bytes may come from another realm (a frame, a worker).
async function toUint8Array(bytes: SaveBytes): Promise<Uint8Array> {
  if (ArrayBuffer.isView(bytes)) return bytes as Uint8Array;
  if (isBlob(bytes)) return new Uint8Array(await bytes.arrayBuffer());
  return new Uint8Array(bytes);
}

async function saveThroughHost(name: string, bytes: SaveBytes): Promise<SaveResult> {
  const [dialog, fs] = await Promise.all([loadShellDialog(), loadShellFs()]);
  const path = await dialog.save({ defaultPath: name });
  if (!path) return 'cancelled';
  await fs.writeFile(path, await toUint8Array(bytes));
  return 'saved';
}

function saveAsDownload(name: string, bytes: SaveBytes, mediaType: string): SaveResult {
  const blob =
    isBlob(bytes) && bytes.type === mediaType
      ? bytes
      : new Blob([bytes as BlobPart], { type: mediaType });
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.style.display = 'none';
  // Some browsers only follow a click on an anchor that is part of the document.
  document.body.appendChild(anchor);
  try {
    anchor.click();
  } finally {
    anchor.remove();
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
  }
  return 'saved';
}

/**
 * Saves `bytes` under the suggested file name. Resolves to "cancelled" when the user
 * closes the desktop save dialog without choosing; a failing dialog or write rejects
 * with the host's error unchanged.
 */
export async function saveFile(name: string, bytes: SaveBytes, mediaType: string): Promise<SaveResult> {
  if (getPlatform() === 'desktop') return saveThroughHost(name, bytes);
  return saveAsDownload(name, bytes, mediaType);
}

/** `saveFile` of the text as UTF-8; adds no byte-order mark (a text that wants one carries it). */
export function saveTextFile(name: string, text: string, mediaType: string): Promise<SaveResult> {
  return saveFile(name, new TextEncoder().encode(text), mediaType);
}
