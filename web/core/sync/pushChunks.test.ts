import { describe, expect, it } from 'vitest';
import { testNote } from '../testing/records';
import { piecesBySize, PUSH_BODY_BYTES, pushBytes } from './pushChunks';

describe('a push in pieces by size', () => {
  // Rows named by their sizes; each piece as the sizes it holds.
  it.each<[string, number[], number, number[][], number[]]>([
    ['nothing to send', [], 10, [], []],
    ['small rows go in one piece', [1, 2, 3], 10, [[1, 2, 3]], []],
    ['a piece filled to the budget exactly', [4, 6, 5], 10, [[4, 6], [5]], []],
    ['a row that would overfill a piece opens the next', [6, 5, 5, 1], 10, [[6], [5, 5], [1]], []],
    ['a row of the budget on its own', [10, 10], 10, [[10], [10]], []],
    ['a row over the budget is left out, the rest keeps its order', [3, 11, 4, 5], 10, [[3, 4], [5]], [11]],
    ['every row over the budget', [11, 12], 10, [], [11, 12]],
  ])('%s', (_name, sizes, budget, pieces, tooLarge) => {
    const result = piecesBySize(sizes, (size) => size, budget);
    expect(result).toEqual({ pieces, tooLarge });
  });

  it('measures a row as the bytes it adds to the body, so 80 notes of 240,000 bytes need ten pushes', () => {
    const note = (i: number) => ({ record: testNote(`n${i}`, { content: 'x'.repeat(240_000) }) });
    const rows = Array.from({ length: 80 }, (_, i) => note(i));
    const body = JSON.stringify({ notes: rows.map((row) => row.record), bases: { notes: Object.fromEntries(rows.map((row) => [row.record.id, 1e15])) } });
    // Every row's share and a base each: the sum is no less than the body without its frame.
    const sum = rows.reduce((total, row) => total + pushBytes(row), 0);
    expect(sum).toBeGreaterThanOrEqual(new TextEncoder().encode(body).length - 100);
    const { pieces, tooLarge } = piecesBySize(rows, pushBytes, PUSH_BODY_BYTES);
    expect(pieces.map((piece) => piece.length)).toEqual([8, 8, 8, 8, 8, 8, 8, 8, 8, 8]);
    expect(tooLarge).toEqual([]);
  });

  it('counts a Chinese character as the three bytes it is sent as', () => {
    const row = (content: string) => ({ record: testNote('n', { content }) });
    expect(pushBytes(row('字'.repeat(1000))) - pushBytes(row(''))).toBe(3000);
  });
});
