// A field's length limit bounds what the user types, pastes or commits through an input method,
// never what the field already holds. A record written elsewhere (an import, another client: the
// server keeps far longer texts) may hold more than the editor's limit; cutting it down to the
// limit on the next key would delete the rest from every device once saved. Such a text stays
// whole and editable: it can be shortened and edited, up to the length it held when its editor
// opened (deleting and typing back again in the same editor never loses room to a save in
// between), and of an input only the new text is cut.
//
// The length is counted in UTF-16 code units, but a cut falls only between characters as the
// user sees them (grapheme clusters): a joined emoji, a flag or a letter with its marks is kept
// whole or not at all. The browser's own `maxLength` cuts at a code unit, before the page sees
// the text, so the fields do not use it: every input reaches the page whole and is cut here.
//
// An input method's composition is never cut while it is open: its text is the user's letters
// ("zhongguo") until a candidate is chosen, and rewriting the field mid-way breaks the composition
// and keeps letters. It is cut once, as one input from what the field held before it began, when
// the engine closes it. Chromium sends the last `input` of a composition before `compositionend`;
// WebKit sends `compositionend` first and the input that puts the chosen text in after it (the
// field still holds the composition's text at `compositionend`, so nothing may be written there).
// The cut waits for whichever comes last: an input outside the composition takes it at once,
// and a `compositionend` with no input after it takes it in the next task.
import type { ChangeEvent, CompositionEvent, FocusEvent } from 'react';

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

const characters = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** The length, in UTF-16 code units, a field holding `value` takes: the limit, or what it holds where that is more. */
export function roomFor(value: string, limit: number): number {
  return Math.max(limit, value.length);
}

/** A field's text after an input, and where its caret goes: at the end of what was kept of the input. */
export interface Kept {
  text: string;
  caret: number;
}

/**
 * The start of the character of `text` that the code unit `at` falls in (`at` itself where a
 * character begins there), but never before `from`.
 */
function characterStart(text: string, at: number, from: number): number {
  if (at <= from) return from;
  if (at >= text.length) return text.length;
  const { index } = characters.segment(text).containing(at)!;
  return Math.max(index, from);
}

/**
 * The field's text after an input that turned `previous` into `next`, with only the text the
 * input added cut, as far as it goes past the room `previous` had, at the end of a whole
 * character; what `previous` held and the input left in place is kept.
 */
export function cutInput(previous: string, next: string, limit: number): Kept {
  // The input is where the two differ: before it and after it they are the same.
  const shorter = Math.min(previous.length, next.length);
  let head = 0;
  while (head < shorter && previous.charCodeAt(head) === next.charCodeAt(head)) head += 1;
  if (head > 0 && isHighSurrogate(next.charCodeAt(head - 1))) head -= 1;
  let tail = 0;
  while (tail < shorter - head && previous.charCodeAt(previous.length - 1 - tail) === next.charCodeAt(next.length - 1 - tail)) tail += 1;
  if (tail > 0 && isLowSurrogate(next.charCodeAt(next.length - tail))) tail -= 1;
  const end = next.length - tail;
  const over = next.length - roomFor(previous, limit);
  if (over <= 0) return { text: next, caret: end };
  const cut = characterStart(next, end - over, head);
  return { text: next.slice(0, cut) + next.slice(end), caret: cut };
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A composition in a field: what the field held before it began, and whether the engine still has it open. */
interface Composition {
  before: string;
  open: boolean;
  closing?: ReturnType<typeof setTimeout>;
}

const compositions = new WeakMap<TextField, Composition>();

/**
 * The props of a text field that holds `value` under `limit`, in an editor that opened on `began`
 * (what the record held in that field then): the field takes the limit, or the length of `began`
 * where that is more, for as long as the editor stays open. `onText` gets the field's text with
 * only the new input cut (and the field, for a field that fits its height to its text);
 * `composing` says the text holds an input method's open composition, not cut yet (an autosave
 * waits for its end).
 */
export function limitedField<F extends TextField = TextField>(
  value: string,
  limit: number,
  onText: (text: string, field: F, composing: boolean) => void,
  began = '',
) {
  const room = roomFor(began, limit);
  const take = (field: F, previous: string) => {
    const kept = cutInput(previous, field.value, room);
    // Written here, not left to the re-render, so the caret stays where the input was.
    if (kept.text !== field.value) {
      field.value = kept.text;
      field.setSelectionRange(kept.caret, kept.caret);
    }
    onText(kept.text, field, false);
  };
  /** Cuts a composition the engine has closed, if no input has taken it yet. */
  const settle = (field: F) => {
    const composition = compositions.get(field);
    if (!composition || composition.open) return;
    clearTimeout(composition.closing);
    compositions.delete(field);
    take(field, composition.before);
  };
  return {
    value,
    onChange: (event: ChangeEvent<F>) => {
      const field = event.target;
      const composition = compositions.get(field);
      if (composition?.open) return onText(field.value, field, true);
      if (composition) {
        clearTimeout(composition.closing);
        compositions.delete(field);
      }
      take(field, composition ? composition.before : value);
    },
    onCompositionStart: (event: CompositionEvent<F>) => {
      const field = event.currentTarget;
      settle(field);
      compositions.set(field, { before: field.value, open: true });
    },
    onCompositionEnd: (event: CompositionEvent<F>) => {
      const field = event.currentTarget;
      const composition = compositions.get(field);
      if (!composition) return;
      composition.open = false;
      composition.closing = setTimeout(() => settle(field), 0);
    },
    // Leaving the field closes a composition: what it left is cut before anything reads the text.
    onBlur: (event: FocusEvent<F>) => settle(event.currentTarget),
  };
}
