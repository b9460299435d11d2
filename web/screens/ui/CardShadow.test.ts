import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { shadowBands } from './CardShadow';

/** One `inset()` length against the side it is measured on: px, %, or calc(% - px). */
function length(token: string, size: number): number {
  const calc = /^calc\((\d+)% - (\d+)px\)$/.exec(token);
  if (calc) return (size * Number(calc[1])) / 100 - Number(calc[2]);
  if (token.endsWith('%')) return (size * Number(token.slice(0, -1))) / 100;
  return Number(token.replace('px', ''));
}

/** The rectangle an `inset(top right bottom left)` clip keeps of a w×h box. */
function bandRect(clipPath: string, w: number, h: number) {
  const tokens = /^inset\((.*)\)$/.exec(clipPath)![1].match(/calc\([^)]*\)|\S+/g)!;
  expect(tokens).toHaveLength(4);
  const [top, right, bottom, left] = tokens;
  return { x0: length(left, w), x1: w - length(right, w), y0: length(top, h), y1: h - length(bottom, h) };
}

describe('the card shadow bands', () => {
  // A wide card, a phone's card and a small one: the bands stay apart whatever the size.
  it.each([
    [1300, 760],
    [372, 530],
    [80, 60],
  ])('cover every pixel around a %dx%d card exactly once and leave its middle', (w, h) => {
    const rects = shadowBands.map((band) => bandRect(band, w, h));
    const reach = 32;
    const corner = 16;
    for (let y = -reach - 4 + 0.5; y < h + reach + 4; y += 1) {
      for (let x = -reach - 4 + 0.5; x < w + reach + 4; x += 1) {
        const covering = rects.filter((r) => x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1).length;
        const beyond = x < -reach || x > w + reach || y < -reach || y > h + reach;
        const middle = x > corner && x < w - corner && y > corner && y < h - corner;
        const want = beyond || middle ? 0 : 1;
        if (covering !== want) throw new Error(`${covering} bands at (${x}, ${y}), want ${want}`);
      }
    }
  });
});

describe('the shadow cast beneath a card', () => {
  // Its copies are boxes 1px inside the card: each part of the card's shadow, 1px wider, in
  // every scheme the tokens define, or the shadow beneath would not be the card's.
  it('is the card shadow with every spread 1px larger', () => {
    const tokens = readFileSync(resolve(__dirname, '../styles/tokens.css'), 'utf8');
    const values = (name: string) => [...tokens.matchAll(new RegExp(`--${name}:\\s*([^;]+);`, 'g'))].map((m) => m[1]);
    const card = values('shadow-card');
    const beneath = values('shadow-card-beneath');
    expect(card.length).toBeGreaterThan(1);
    const widened = card.map((value) =>
      value
        .split(/,\s*/)
        .map((part) => {
          const [x, y, blur, ...rest] = part.split(/\s+/);
          const spread = rest.length > 1 ? Number.parseFloat(rest[0]) : 0;
          return [x, y, blur, `${spread + 1}px`, rest[rest.length - 1]].join(' ');
        })
        .join(', '),
    );
    expect(beneath).toEqual(widened);
  });
});
