// Which queue rows went out in a push whose reply is not filed yet.
//
// A pushed version must be remembered before the request leaves: the server may store it even
// when the reply never arrives, and a later merge must know it as this device's own (by its
// stamp). Copying each pushed record into its row's `sent` would rewrite every row of a push,
// the largest rows of the database, before the request and again for the next chunk. Instead one
// meta row maps each pushed row's key to the stamp of the record that went out: while the row
// still holds that record, the record itself is the pushed version. The copy into `sent` is made
// only where a row changes while its push is out (an edit), in the write that changes it.
// Readers of the queue see the rows as if the copy were made (`view`), so the merge rules and
// every caller of the repository read `sent` as before; rows that carry `sent` from earlier
// writes keep it.
import type { LocalDatabase } from './database';
import { updatedAtOf, type PendingRow } from './types';

export const PUSHED_META_KEY = 'pushedRecords';

/** How many unanswered pushed versions a queue row remembers. */
export const MAX_SENT_VERSIONS = 20;

/** Versions compare by their whole stored text. */
export function sameVersion(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The row with its record added to `sent`, as pushed. */
function withRecordSent(row: PendingRow): PendingRow {
  const sent = row.sent ?? [];
  const sentTouched = sent.map((_, i) => row.sentTouched?.[i] ?? null);
  return {
    ...row,
    sent: [...sent, row.record].slice(-MAX_SENT_VERSIONS),
    sentTouched: [...sentTouched, []].slice(-MAX_SENT_VERSIONS),
  };
}

/** The pushed-record marks of the queue, read and written inside the caller's transaction (which holds `meta`). */
export class PushMarks {
  private changed = false;

  private constructor(private readonly stamps: Record<string, number>) {}

  static async read(db: LocalDatabase): Promise<PushMarks> {
    const row = await db.meta.get(PUSHED_META_KEY);
    const value = row?.value;
    return new PushMarks(value && typeof value === 'object' ? { ...(value as Record<string, number>) } : {});
  }

  /** Whether the row's record, as it is, went out and its reply is not filed. */
  private marks(row: PendingRow): boolean {
    return Object.hasOwn(this.stamps, row.key) && this.stamps[row.key] === updatedAtOf(row.record);
  }

  /** The row as the sync rules see it: its record among those sent where it went out as it is. */
  view<R extends PendingRow | undefined>(row: R): R {
    if (!row || !this.marks(row) || (row.sent ?? []).some((version) => sameVersion(version, row.record))) return row;
    return withRecordSent(row) as R;
  }

  /** The row taken for a push (its record marked as sent), as `view` shows it from now on. */
  take(row: PendingRow): PendingRow {
    if (!this.marks(row)) {
      if ((row.sent ?? []).some((version) => sameVersion(version, row.record))) return row;
      this.stamps[row.key] = updatedAtOf(row.record);
      this.changed = true;
    }
    return this.view(row);
  }

  /** The row is settled, deleted, or rewritten (carrying `sent` itself where it must). */
  forget(key: string): void {
    if (!Object.hasOwn(this.stamps, key)) return;
    delete this.stamps[key];
    this.changed = true;
  }

  /** Writes the marks when they changed; nothing otherwise. */
  async save(db: LocalDatabase): Promise<void> {
    if (!this.changed) return;
    this.changed = false;
    await db.meta.put({ key: PUSHED_META_KEY, value: { ...this.stamps } });
  }
}
