import { describe, expect, it } from 'vitest';
import { wellFormed, wellFormedText } from './wellFormed';

const HALF = '\ud83d';

describe('wellFormedText', () => {
  it.each([
    ['a high half at the end', `ab${HALF}`, 'ab\uFFFD'],
    ['a low half alone', 'a\ude00b', 'a\uFFFDb'],
    ['two halves the wrong way round', '\ude00\ud83d', '\uFFFD\uFFFD'],
    ['a whole emoji', 'a😀b', 'a😀b'],
    ['plain text', '课表', '课表'],
  ])('%s', (_, text, expected) => {
    expect(wellFormedText(text)).toBe(expected);
  });
});

describe('wellFormed', () => {
  it('mends texts at any depth, field names too, and hands a sound value on as it is', () => {
    const sound = { id: 'a', tags: ['x', { y: '😀' }], n: 1, none: null };
    expect(wellFormed(sound)).toBe(sound);
    expect(wellFormed({ id: 'a', list: [1, { [`k${HALF}`]: [`v${HALF}`] }] })).toEqual({ id: 'a', list: [1, { 'k\uFFFD': ['v\uFFFD'] }] });
  });
});
