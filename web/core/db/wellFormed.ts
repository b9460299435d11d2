// Records as they are stored: every text in them well-formed UTF-16. Half of a surrogate pair
// without the other half (what a program that cuts text by UTF-16 units leaves of an emoji) has
// no UTF-8 form: JSON.stringify writes it as an escape that the sync server refuses, and with it
// the whole body it travels in. Such a half is replaced with U+FFFD, as a text decoder shows it.

/**
 * Any surrogate: looked for first, as most texts hold none, and the full test (looking around at
 * each place) takes some four times as long over a long text.
 */
const SURROGATE = /[\uD800-\uDFFF]/;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const LONE_SURROGATES = new RegExp(LONE_SURROGATE.source, 'g');

/**
 * Deeper than this a value is handed on as it is: no record the server stores is nested this
 * deep (it reads 64 levels), and the push leaves out one that is.
 */
const MAX_DEPTH = 256;

/** `text` with each lone surrogate replaced by U+FFFD; the same text where it holds none. */
export function wellFormedText(text: string): string {
  return SURROGATE.test(text) && LONE_SURROGATE.test(text) ? text.replace(LONE_SURROGATES, '\uFFFD') : text;
}

function isPlainData(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function wellFormedAt(value: unknown, depth: number): unknown {
  if (typeof value === 'string') return wellFormedText(value);
  if (typeof value !== 'object' || value === null || depth >= MAX_DEPTH) return value;
  if (Array.isArray(value)) {
    let out: unknown[] | null = null;
    for (let i = 0; i < value.length; i++) {
      const entry = wellFormedAt(value[i], depth + 1);
      if (entry !== value[i]) (out ??= value.slice())[i] = entry;
    }
    return out ?? value;
  }
  if (!isPlainData(value)) return value;
  const source = value as Record<string, unknown>;
  let changed = false;
  const entries = Object.entries(source).map(([key, entry]) => {
    const name = wellFormedText(key);
    const next = wellFormedAt(entry, depth + 1);
    if (name !== key || next !== entry) changed = true;
    return [name, next] as const;
  });
  return changed ? Object.fromEntries(entries) : value;
}

/**
 * `value` with every text in it well-formed, field names included: the same value where each
 * is already (nearly always), else a copy with only what differs built anew.
 */
export function wellFormed<T>(value: T): T {
  return wellFormedAt(value, 0) as T;
}

/**
 * A record with every text in it well-formed but its id, which is its key here and names it to
 * the server: changed, it would be another record (and the server takes no id that needs it).
 */
export function wellFormedRecord<T extends { id?: unknown }>(record: T): T {
  const out = wellFormed(record);
  return out === record || out.id === record.id ? out : { ...out, id: record.id };
}
