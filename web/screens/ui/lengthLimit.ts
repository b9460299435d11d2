// A field's length limit bounds what the user types or pastes, never what the field already
// holds. A record written elsewhere (an import, another client: the server keeps far longer
// texts) may hold more than the editor's limit; cutting it down to the limit on the next key
// would delete the rest from every device once saved. Such a text stays whole and editable: it
// can be shortened and edited, up to the length the record holds, and of an input only the new
// text is cut. The browser is told the same room (`maxLength`), so it refuses a key past it where it
// is typed, with the caret left where it was; the cut below holds where it is not (a paste a
// script makes, a test's change event).
import type { ChangeEvent } from 'react';

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The length, in UTF-16 code units, a field holding `value` takes: the limit, or what it holds where that is more. */
export function roomFor(value: string, limit: number): number {
  return Math.max(limit, value.length);
}

/**
 * The field's text after an input that turned `previous` into `next`, with only the text the
 * input added cut, as far as it goes past the room `previous` had; what `previous` held and the
 * input left in place is kept. Never cuts a character in half.
 */
export function keepWithin(previous: string, next: string, limit: number): string {
  const room = roomFor(previous, limit);
  if (next.length <= room) return next;
  // The input is where the two differ: before it and after it they are the same.
  const shorter = Math.min(previous.length, next.length);
  let head = 0;
  while (head < shorter && previous.charCodeAt(head) === next.charCodeAt(head)) head += 1;
  if (head > 0 && isHighSurrogate(next.charCodeAt(head - 1))) head -= 1;
  let tail = 0;
  while (tail < shorter - head && previous.charCodeAt(previous.length - 1 - tail) === next.charCodeAt(next.length - 1 - tail)) tail += 1;
  if (tail > 0 && isLowSurrogate(next.charCodeAt(next.length - tail))) tail -= 1;
  const added = next.slice(head, next.length - tail);
  let kept = added.length - (next.length - room);
  if (kept > 0 && isHighSurrogate(added.charCodeAt(kept - 1))) kept -= 1;
  return next.slice(0, head) + added.slice(0, Math.max(0, kept)) + next.slice(next.length - tail);
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/**
 * The props of a text field that holds `value` under `limit`, editing `held`, what its record holds
 * in that field: the field takes the limit, or the length of `held` where that is more. `onText`
 * gets the field's text with only the new input cut (and the field, for a field that fits its
 * height to its text).
 */
export function limitedField<F extends TextField = TextField>(
  value: string,
  limit: number,
  onText: (text: string, field: F) => void,
  held = '',
) {
  const room = roomFor(held, limit);
  return {
    value,
    maxLength: roomFor(value, room),
    onChange: (event: ChangeEvent<F>) => onText(keepWithin(value, event.target.value, room), event.target),
  };
}
