import { act, fireEvent, render, screen } from '@testing-library/react';
import { createElement, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { cutInput, limitedField, roomFor } from './lengthLimit';

const long = (n: number, char = 'x') => char.repeat(n);
const family = '👨‍👩‍👧‍👦'; // four people joined: 11 code units, one character as the user sees it
const flag = '🇨🇳'; // two regional letters: 4 code units
const flags = '🇨🇳🇯🇵';
const accented = 'e\u0301'; // e and its combining accent: 2 code units
const grin = '😀'; // a surrogate pair

describe('a length limit bounds the input, never what the field holds', () => {
  it.each([
    ['typed within the limit', 'abc', 'abXc', 5, 'abXc'],
    ['typed up to the limit', 'abcd', 'abcde', 5, 'abcde'],
    ['typed past the limit: the new text is cut', 'abcd', 'abXYZcd', 5, 'abXcd'],
    ['pasted into an empty field: its head is kept', '', long(12), 10, long(10)],
    ['a record over the limit, two keys at its start: refused, the record whole', long(150), `ab${long(150)}`, 100, long(150)],
    ['a record over the limit, a key typed over a selected character: taken', `q${long(149)}`, `Z${long(149)}`, 100, `Z${long(149)}`],
    ['a record over the limit, shortened', long(150), long(148), 100, long(148)],
    ['a record over the limit, a paste over two characters: cut to them', `qq${long(148)}`, `ABC${long(148)}`, 100, `AB${long(148)}`],
    ['an emoji that does not fit whole is left out', 'abcd', 'abcd😀', 5, 'abcd'],
    ['an emoji where only its half fits is left out', '😀', '😀😁', 3, '😀'],
    ['an emoji typed before one of the same first half is left out whole', 'a😁', 'a😀😁', 4, 'a😁'],
  ])('%s', (_, previous, next, limit, kept) => {
    expect(cutInput(previous, next, limit).text).toBe(kept);
    expect(cutInput(previous, next, limit).text.length).toBeLessThanOrEqual(roomFor(previous, limit));
  });

  it('gives a field the room of its limit, or of what it holds where that is more', () => {
    expect([roomFor('', 100), roomFor(long(100), 100), roomFor(long(150), 100)]).toEqual([100, 100, 150]);
  });
});

// Each case inserts `inserted` at the caret after `before` (and before `after`) in a field of
// `limit` code units; `kept` is what of it the field keeps. The count is in code units, the cut
// at the end of a whole character.
const cuts: Array<[string, string, string, string, number, string]> = [
  ['a joined emoji at 98 of 100: left out whole', long(98), family, '', 100, ''],
  ['a joined emoji at 89 of 100: kept whole', long(89), family, '', 100, family],
  ['a joined emoji after one that fits: the first kept', long(80), family + family, '', 100, family],
  ['a flag at 97 of 100: left out, no lone regional letter', long(97), flag, '', 100, ''],
  ['two flags at 96 of 100: the first kept', long(96), flags, '', 100, flag],
  ['a letter with its accent at 99 of 100: left out, not the bare letter', long(99), accented, '', 100, ''],
  ['letters with accents at 97 of 100: the first kept with its accent', long(97), accented + accented, '', 100, accented],
  ['中国 at 99 of 100: 中', long(99), '中国', '', 100, '中'],
  ['中国 at 95 of 100: both', long(95), '中国', '', 100, '中国'],
  ['an emoji where only its first half fits: left out', long(99), grin, '', 100, ''],
  ['an emoji and a flag in the middle, room for the emoji', 'ab', grin + flag, 'cd', 9, grin],
  ['a joined emoji at 28 of 30 in the middle of a name', long(14), family, long(14), 30, ''],
];

/** A controlled field as the editors hold one: what it reports becomes its value. */
function renderField(start: string, limit: number, began = '') {
  const reported: Array<{ text: string; composing: boolean }> = [];
  function Field() {
    const [text, setText] = useState(start);
    return createElement('input', {
      'aria-label': 'field',
      ...limitedField(
        text,
        limit,
        (next, _field, composing) => {
          reported.push({ text: next, composing });
          setText(next);
        },
        began,
      ),
    });
  }
  render(createElement(Field));
  const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'field' });
  return { field, reported, last: () => reported.at(-1) };
}

/** The browser's input event for a field whose text became `value`. */
const input = (field: HTMLInputElement, value: string) => fireEvent.input(field, { target: { value } });
/** The next task: where a `compositionend` with no input after it is cut. */
const nextTask = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** Inserts `text` after `before` the way a user puts it in; the field keeps its value after. */
const ways: Record<string, (field: HTMLInputElement, before: string, text: string, after: string) => Promise<void>> = {
  // One input per character as the user sees it.
  async typed(field, _before, text, after) {
    for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
      const shown = field.value;
      const at = shown.length - after.length;
      input(field, shown.slice(0, at) + segment + shown.slice(at));
    }
  },
  async pasted(field, before, text, after) {
    input(field, before + text + after);
  },
  // Chromium: the last input comes inside the composition, compositionend after it.
  async 'committed, compositionend last'(field, before, text, after) {
    fireEvent.compositionStart(field);
    input(field, `${before}zhong${after}`);
    input(field, `${before}zhongguo${after}`);
    input(field, before + text + after);
    fireEvent.compositionEnd(field, { data: text });
    await nextTask();
  },
  // WebKit: compositionend comes while the field still holds the composition, the input after it.
  async 'committed, compositionend first'(field, before, text, after) {
    fireEvent.compositionStart(field);
    input(field, `${before}zhong${after}`);
    input(field, `${before}zhongguo${after}`);
    fireEvent.compositionEnd(field, { data: text });
    input(field, before + text + after);
    await nextTask();
  },
};

describe('a cut falls between whole characters, however the text came in', () => {
  describe.each(Object.keys(ways))('%s', (way) => {
    it.each(cuts)('%s', async (_, before, inserted, after, limit, kept) => {
      const { field, last } = renderField(before + after, limit);
      await ways[way](field, before, inserted, after);
      expect(field.value).toBe(before + kept + after);
      expect(last()).toEqual({ text: before + kept + after, composing: false });
      // The caret stays where the input was: after what was kept of it.
      if (kept !== inserted) expect(field.selectionStart).toBe(before.length + kept.length);
    });
  });
});

describe('an input method at the limit', () => {
  it.each(Object.keys(ways).filter((way) => way.startsWith('committed')))(
    '%s: the composition is never cut while it is open, and reported as such',
    async (way) => {
      const { field, reported } = renderField(long(99), 100);
      await ways[way](field, long(99), '中国', '');
      expect(reported.filter((r) => r.composing).map((r) => r.text)).toEqual([`${long(99)}zhong`, `${long(99)}zhongguo`, ...(way.endsWith('last') ? [`${long(99)}中国`] : [])]);
      expect(reported.filter((r) => !r.composing).map((r) => r.text)).toEqual([`${long(99)}中`]);
    },
  );

  it('a composition left by leaving the field is cut at once', () => {
    const { field, last } = renderField(long(99), 100);
    fireEvent.compositionStart(field);
    input(field, `${long(99)}中国`);
    fireEvent.compositionEnd(field, { data: '中国' });
    fireEvent.blur(field);
    expect(last()).toEqual({ text: `${long(99)}中`, composing: false });
  });

  it('a composition cancelled leaves the field as it was', async () => {
    const { field, last } = renderField(long(99), 100);
    fireEvent.compositionStart(field);
    input(field, `${long(99)}zhong`);
    input(field, long(99));
    fireEvent.compositionEnd(field, { data: '' });
    await nextTask();
    expect(last()).toEqual({ text: long(99), composing: false });
  });
});

describe('the room holds for the editing session', () => {
  it.each([
    ['a record of 150, 5 deleted and saved: 5 typed back', long(150), long(145), 'abcde', long(145) + 'abcde'],
    ['a record of 150: nothing typed past what it held', long(150), long(150), 'abcde', long(150)],
    ['a record of 50: the limit holds', long(50), long(100), 'abcde', long(100)],
  ])('%s', (_, began, shown, typed, kept) => {
    const { field, last } = renderField(shown, 100, began);
    input(field, shown + typed);
    expect(last()?.text).toBe(kept);
  });

  it('a record over the limit: one key over two selected, then another, both taken', () => {
    const { field, last } = renderField(long(150), 100, long(150));
    input(field, `Z${long(148)}`);
    input(field, `ZY${long(148)}`);
    expect(last()?.text).toBe(`ZY${long(148)}`);
  });
});
