// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ChangeEvent } from 'react';
import { keepWithin, limitedField, roomFor } from './lengthLimit';

const long = (n: number, char = 'x') => char.repeat(n);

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
    expect(keepWithin(previous, next, limit)).toBe(kept);
    expect(keepWithin(previous, next, limit).length).toBeLessThanOrEqual(roomFor(previous, limit));
  });

  it('gives a field the room of its limit, or of what it holds where that is more', () => {
    expect([roomFor('', 100), roomFor(long(100), 100), roomFor(long(150), 100)]).toEqual([100, 100, 150]);
  });

  it.each([
    ['a record over the limit, one key over two selected, then another: both taken', long(150), `Z${long(148)}`, `ZY${long(148)}`, `ZY${long(148)}`],
    ['a record over the limit, a key past its own length: refused', long(150), long(150), `a${long(150)}`, long(150)],
    ['a record within the limit: the limit holds', long(50), long(100), `a${long(100)}`, long(100)],
  ])('edits %s within what the record holds', (_, held, value, typed, kept) => {
    let got = '';
    const field = limitedField(value, 100, (text) => (got = text), held);
    expect(field.maxLength).toBe(Math.max(100, held.length, value.length));
    field.onChange({ target: { value: typed } } as ChangeEvent<HTMLInputElement>);
    expect(got).toBe(kept);
  });
});

