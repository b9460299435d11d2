// A push's rows in pieces that each fit one request body. The server refuses a body over its
// limit (16 MiB) as a whole, so a piece too large would be refused on every retry, and with it
// every record after it; records of up to 256 KiB each fill that limit long before 500 of them.
// The frame of the body (the lists' names, the bases' and touched fields' objects) is a few
// hundred bytes, left to the room between the budget and the limit. A proxy before the server may
// take less (nginx, unless told otherwise, 1 MiB): the push splits a piece it refuses with 413
// down to what it takes (./push).
import type { PendingRow } from '../db/types';

/**
 * The most one push body carries. Far below the server's limit, and small enough that a push and
 * its reply (which echoes the records) travel well within the request timeout (10 s) also on a
 * slow connection: a push that times out is tried again whole, and would time out again.
 */
export const PUSH_BODY_BYTES = 2 * 1024 * 1024;

const encoder = new TextEncoder();

function utf8Bytes(text: string): number {
  return encoder.encode(text).length;
}

/** What a queue row adds to a push body: its record, its base stamp and its touched fields. */
export function pushBytes(row: Pick<PendingRow, 'record' | 'touched'>): number {
  const id = JSON.stringify(row.record.id ?? '');
  const touched = row.touched?.length ? utf8Bytes(id) + utf8Bytes(JSON.stringify(row.touched)) + 2 : 0;
  // The record and its comma; the base as `"id":stamp,` (a stamp is at most 16 digits).
  return utf8Bytes(JSON.stringify(row.record)) + 1 + utf8Bytes(id) + 18 + touched;
}

/**
 * `rows` in order, in pieces of at most `budget` bytes each (by `sizeOf`); a row over the
 * budget on its own can be sent in no piece and is handed back in `tooLarge`.
 */
export function piecesBySize<T>(rows: readonly T[], sizeOf: (row: T) => number, budget: number): { pieces: T[][]; tooLarge: T[] } {
  const pieces: T[][] = [];
  const tooLarge: T[] = [];
  let piece: T[] = [];
  let used = 0;
  for (const row of rows) {
    const size = sizeOf(row);
    if (size > budget) {
      tooLarge.push(row);
      continue;
    }
    if (piece.length > 0 && used + size > budget) {
      pieces.push(piece);
      piece = [];
      used = 0;
    }
    piece.push(row);
    used += size;
  }
  if (piece.length > 0) pieces.push(piece);
  return { pieces, tooLarge };
}
