// Local history: before a synced record is replaced, the stored version is kept as
// a snapshot, so the user can look back at and restore earlier versions. The
// history stays on this device and never syncs.
import type { Table } from 'dexie';
import type { LocalDatabase } from './database';
import { isTombstone, type AnyRecord, type EntityKind, type SnapshotFilter, type SnapshotRow } from './types';

export const SNAPSHOTS_PER_RECORD = 20;
export const DEFAULT_SNAPSHOT_LIST_LIMIT = 200;
export const SNAPSHOT_GONE_MESSAGE = '快照不存在或已被清理';

/**
 * The history step run before every put of synced records: snapshots each stored
 * version that the given records would replace with something different.
 */
export async function writeSnapshots(
  db: LocalDatabase,
  table: Table<AnyRecord, string> | Table<never, string>,
  entity: EntityKind,
  records: ReadonlyArray<{ id: string; deleted_at?: unknown }>,
): Promise<void> {
  if (records.length === 0) return;
  const stored = (await (table as Table<AnyRecord, string>).bulkGet(
    records.map((r) => r.id),
  )) as Array<AnyRecord | undefined>;
  const now = Date.now();
  const rows: SnapshotRow[] = [];
  const keys: string[] = [];
  records.forEach((record, i) => {
    const old = stored[i];
    if (!old || JSON.stringify(old) === JSON.stringify(record)) return;
    rows.push({
      entity,
      recordId: old.id,
      snapshot: old as unknown as SnapshotRow['snapshot'],
      reason: isTombstone(record) ? 'delete' : 'update',
      createdAt: now,
    });
    keys.push(`${entity}:${old.id}`);
  });
  if (rows.length === 0) return;
  await db.snapshots.bulkAdd(rows);
  await trimSnapshots(db, keys);
}

/** Keeps only the newest snapshots of each record named by an "entity:id" key. */
export async function trimSnapshots(db: LocalDatabase, keys: readonly string[]): Promise<void> {
  const pairs = [...new Set(keys)].map((key) => {
    const colon = key.indexOf(':');
    return [key.slice(0, colon), key.slice(colon + 1)] as [string, string];
  });
  if (pairs.length === 0) return;
  // A large bulk put (a pull, an import) touches thousands of records that mostly
  // have few snapshots: count them all from the index in one query and read the
  // rows only of those that are over the limit.
  let over = pairs;
  if (pairs.length > 1) {
    const counts = new Map<string, number>();
    const indexKeys = (await db.snapshots
      .where('[entity+recordId]')
      .anyOf(pairs)
      .keys()) as unknown as Array<[string, string]>;
    for (const [entity, recordId] of indexKeys) {
      const k = `${entity}:${recordId}`;
      counts.set(k, (counts.get(k) ?? 0) + 1);
    }
    over = pairs.filter(([e, id]) => (counts.get(`${e}:${id}`) ?? 0) > SNAPSHOTS_PER_RECORD);
  }
  for (const [entity, recordId] of over) {
    const rows = await db.snapshots.where('[entity+recordId]').equals([entity, recordId]).toArray();
    if (rows.length <= SNAPSHOTS_PER_RECORD) continue;
    // Newest first; within one millisecond the later insert (higher id) is the newer.
    rows.sort((a, b) => b.createdAt - a.createdAt || (b.id ?? 0) - (a.id ?? 0));
    const doomed = rows.slice(SNAPSHOTS_PER_RECORD).map((r) => r.id as number);
    await db.snapshots.bulkDelete(doomed);
  }
}

/** Snapshots, newest first: of one record, of one kind, or of everything. */
export async function listSnapshots(
  db: LocalDatabase,
  filter?: SnapshotFilter | null,
): Promise<SnapshotRow[]> {
  const limit = filter?.limit ?? DEFAULT_SNAPSHOT_LIST_LIMIT;
  let rows: SnapshotRow[];
  if (filter?.entity && filter.recordId) {
    rows = await db.snapshots
      .where('[entity+recordId]')
      .equals([filter.entity, filter.recordId])
      .toArray();
  } else if (filter?.entity) {
    rows = await db.snapshots.where('entity').equals(filter.entity).toArray();
  } else {
    rows = await db.snapshots.orderBy('createdAt').toArray();
  }
  // Array.prototype.sort is stable: equal times keep the order read.
  rows.sort((a, b) => b.createdAt - a.createdAt);
  return rows.slice(0, Math.max(0, limit));
}

/** The record a snapshot holds; writes nothing. */
export async function restoreSnapshot(
  db: LocalDatabase,
  id: number | string,
): Promise<{ entity: EntityKind; record: SnapshotRow['snapshot'] }> {
  // The history dialog may hand the id back as text.
  const key = typeof id === 'string' ? Number(id) : id;
  const row = Number.isFinite(key) ? await db.snapshots.get(key) : undefined;
  if (!row) throw new Error(SNAPSHOT_GONE_MESSAGE);
  return { entity: row.entity, record: row.snapshot };
}

export async function deleteSnapshot(db: LocalDatabase, id: number | string): Promise<void> {
  const key = typeof id === 'string' ? Number(id) : id;
  if (Number.isFinite(key)) await db.snapshots.delete(key);
}
