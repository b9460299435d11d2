// Reading the `data` of a reply into the shapes the page declares. A reply comes from the
// network: any member may be missing or of another type, so each reader takes what it can
// use, gives every field its declared type, and leaves out an entry without an id.
import { isPlainObject, logLeftOut } from '../db/normalize';

export { isObject, isText, numberOr, text } from '../db/normalize';

/** An object member, or an empty object where it is missing or not an object. */
export function objectOf(value: unknown): Record<string, unknown> {
  return isPlainObject(value) ? value : {};
}

/** An id as the server gives it: a non-empty text (a number reads as its digits), else null. */
export function idOf(value: unknown): string | null {
  if (typeof value === 'string') return value === '' ? null : value;
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : null;
}

/**
 * Each entry of a list read by `read`; an entry it cannot read (null) is left out and logged.
 * Not a list: an empty one.
 */
export function entriesOf<T>(list: unknown, read: (entry: Record<string, unknown>) => T | null, from: string): T[] {
  if (!Array.isArray(list)) return [];
  const out: T[] = [];
  let left = 0;
  for (const entry of list) {
    const value = isPlainObject(entry) ? read(entry) : null;
    if (value === null) left++;
    else out.push(value);
  }
  if (left > 0) logLeftOut(from, 'reply', left);
  return out;
}
