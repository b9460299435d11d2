import { describe, expect, it } from 'vitest';
import { base64ToBytes } from './base64';
import { fitTextToWidth, gradientColourAt, shareImageFileName, type GradientStops } from './shareImage';

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

describe('shareImageFileName', () => {
  const forty = '一二三四五六七八九十'.repeat(4);
  it.each([
    ['考试: 期末', 'Merivane-考试_期末-2025-06-20.png'],
    ['a / b', 'Merivane-a_b-2025-06-20.png'],
    ['  \t\u3000 ', 'Merivane-_-2025-06-20.png'],
    ['', 'Merivane-倒数日-2025-06-20.png'],
    ['<a>|"b"?*\\c\u00a0d\ufeffe', 'Merivane-_a_b_c_d_e-2025-06-20.png'],
    [forty, `Merivane-${forty.slice(0, 30)}-2025-06-20.png`],
    // The pair would straddle the 30-unit cut: it goes whole.
    [`${'字'.repeat(29)}🎂尾`, `Merivane-${'字'.repeat(29)}-2025-06-20.png`],
    [`${'字'.repeat(28)}🎂尾`, `Merivane-${'字'.repeat(28)}🎂-2025-06-20.png`],
  ])('%j → %s', (title, name) => {
    const fileName = shareImageFileName({ title, targetDate: '2025-06-20' });
    expect(fileName).toBe(name);
    expect(fileName).not.toMatch(loneSurrogate);
    expect(() => encodeURIComponent(fileName)).not.toThrow();
  });
});

describe('fitTextToWidth', () => {
  // Every UTF-16 unit is 10 wide, which makes the cut points easy to read.
  const context = { measureText: (text: string) => ({ width: text.length * 10 }) } as unknown as CanvasRenderingContext2D;

  it.each([
    ['fits exactly', 'abcde', 50, 'abcde'],
    ['one unit too long', 'abcdef', 50, 'abcd…'],
    ['nothing but the ellipsis fits', 'abcdef', 5, 'a…'],
    ['an emoji at the cut goes whole', 'ab🎂cdef', 40, 'ab…'],
    ['an emoji before the cut stays', 'ab🎂cdef', 50, 'ab🎂…'],
  ])('%s', (_, text, width, fitted) => {
    const result = fitTextToWidth(context, text, width);
    expect(result).toBe(fitted);
    expect(result).not.toMatch(loneSurrogate);
  });
});

describe('gradientColourAt', () => {
  const stops: GradientStops = [
    [0, [0x0f, 0x76, 0x6e]],
    [0.55, [0x0d, 0x94, 0x88]],
    [1, [0x14, 0xb8, 0xa6]],
  ];
  it.each([
    [-0.2, [0x0f, 0x76, 0x6e]],
    [0, [0x0f, 0x76, 0x6e]],
    [0.11, [15, 124, 115]],
    [0.55, [0x0d, 0x94, 0x88]],
    [0.82, [17, 170, 154]],
    [1, [0x14, 0xb8, 0xa6]],
    [1.5, [0x14, 0xb8, 0xa6]],
  ])('at %f is %j', (t, rgb) => {
    expect(gradientColourAt(stops, t)).toEqual(rgb);
  });
});

describe('base64ToBytes', () => {
  it.each([
    ['', []],
    ['iVBORw==', [0x89, 0x50, 0x4e, 0x47]],
    ['/+8=', [0xff, 0xef]],
  ])('%j', (text, bytes) => {
    expect([...base64ToBytes(text)]).toEqual(bytes);
  });
});
