import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { testNote } from '../testing/records';
import { printedNumber } from './printedNumber';
import { MAX_RECORD_BYTES, recordBytes, serverRecordError } from './recordRules';

/** The numbers the server's own test reads and prints, held to its print here too. */
const CASES = JSON.parse(readFileSync(join(__dirname, '../../../tests/server/printed_numbers.json'), 'utf8')) as Array<{ sent: string; printed: string; why: string }>;

describe('a number as the server prints it', () => {
  it.each(CASES)('$sent is printed $printed ($why)', ({ sent, printed }) => {
    const value = JSON.parse(sent) as number;
    // The text of the case is the one the page sends for the number.
    expect(JSON.stringify(value)).toBe(sent);
    expect(printedNumber(value)).toBe(printed);
  });
});

describe("a record's size, as the server counts it", () => {
  /** A note of `count` copies of `value` and content that brings its page text to exactly 256 KiB. */
  function noteAtTheLimit(value: number, count: number) {
    const note = { ...testNote('n'), numbers: Array<number>(count).fill(value), content: '' };
    const frame = new TextEncoder().encode(JSON.stringify(note)).length;
    return { ...note, content: 'a'.repeat(MAX_RECORD_BYTES - frame) };
  }

  it.each([
    // Each 1e-7 is printed 1e-07, one byte more; each 2^64 as 1.8446744073709552e+19, two more.
    [1e-7, 1_000, 1_000],
    [2 ** 64, 1_000, 2_000],
    // -1e19 is printed -1e+19, fifteen bytes fewer.
    [-1e19, 100, -1_500],
    [0.5, 1_000, 0],
  ])('a note of %d ×%d at 256 KiB as the page writes it is %d bytes off as the server prints it', (value, count, more) => {
    const note = noteAtTheLimit(value, count);
    expect(new TextEncoder().encode(JSON.stringify(note)).length).toBe(MAX_RECORD_BYTES);
    expect(recordBytes(note)).toBe(MAX_RECORD_BYTES + more);
    expect(serverRecordError(note)).toBe(more > 0 ? '内容过长（超过 256 KB）' : undefined);
  });
});
