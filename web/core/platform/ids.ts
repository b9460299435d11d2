// Record ids: UUID version 4 texts made on the client.

/** What a random source may offer; both members are optional. */
export interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?: <T extends ArrayBufferView | null>(array: T) => T;
}

function platformCrypto(): RandomSource | undefined {
  const c = (globalThis as { crypto?: RandomSource }).crypto;
  return c && typeof c === 'object' ? c : undefined;
}

/** A new UUID version 4 text made from the given random source (may be none). */
export function uuidV4From(source?: RandomSource | null): string {
  if (source && typeof source.randomUUID === 'function') return source.randomUUID();
  const bytes = new Uint8Array(16);
  if (source && typeof source.getRandomValues === 'function') {
    source.getRandomValues(bytes);
  } else {
    for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  return uuidText(bytes, 4);
}

/** 16 bytes as UUID text of the given version (RFC 9562 variant). */
function uuidText(bytes: Uint8Array, version: number): string {
  bytes[6] = (bytes[6] & 0x0f) | (version << 4);
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * A record id that the same `parts` always give and other parts never do in practice: the first
 * 16 bytes of the SHA-256 of their text, as a UUID of version 8 (the form of a custom one). Needs Web Crypto, which a secure context offers (the desktop page, localhost, https).
 */
export async function derivedId(...parts: readonly string[]): Promise<string> {
  const subtle = (globalThis as { crypto?: Crypto }).crypto?.subtle;
  if (!subtle) throw new Error('此环境不支持生成记录编号（需要安全连接）');
  // As a JSON list, so ("a", "bc") and ("ab", "c") differ.
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(JSON.stringify(parts)));
  return uuidText(new Uint8Array(digest).slice(0, 16), 8);
}

/** A new record id. */
export function newId(): string {
  const c = platformCrypto();
  if (c && typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      // randomUUID is missing outside secure contexts in some engines; fall through.
    }
  }
  return uuidV4From(c && typeof c.getRandomValues === 'function' ? { getRandomValues: c.getRandomValues.bind(c) } : null);
}
