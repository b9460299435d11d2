// Local history: before a synced record is replaced, the stored version is kept as
// a snapshot, so the user can look back at and restore earlier versions. The
// history stays on this device and never syncs.
import type { Table } from 'dexie';
import type { LocalDatabase } from './database';
import { ofEndedWorkspace } from './shareState';
import { normalizeKind } from './normalize';
import { ENTITY_KINDS, isTombstone, type AnyRecord, type EntityKind, type SnapshotFilter, type SnapshotRow } from './types';

export const SNAPSHOTS_PER_RECORD = 20;
export const DEFAULT_SNAPSHOT_LIST_LIMIT = 200;
export const SNAPSHOT_GONE_MESSAGE = '快照不存在或已被清理';
/** Above this many records, their snapshots are counted in one walk of the index. */
const MANY_COUNTS = 1_000;

/**
 * Newest first: the later insert (higher id). Not by `createdAt`: the device's clock may have
 * been stepped back since an older snapshot, which would then pass for the newest, be the one
 * a restore brings back and outlive the newer ones in the trim.
 */
const newestFirst = (a: SnapshotRow, b: SnapshotRow) => (b.id ?? 0) - (a.id ?? 0);

/** What a caller inside the put's transaction has already read for the history step. */
export interface SnapshotReads {
  /** The stored copy of each record (same order), as it is before the put. */
  stored: ReadonlyArray<AnyRecord | undefined>;
  /** How many snapshots each record ("entity:id") holds before the put, from `snapshotCounts`. */
  counts?: ReadonlyMap<string, number>;
}

/**
 * The history step run before every put of synced records: snapshots each stored
 * version that the given records would replace with something different. Given what
 * the caller read already, it adds no read of its own unless a record goes over the limit.
 */
export async function writeSnapshots(
  db: LocalDatabase,
  table: Table<AnyRecord, string> | Table<never, string>,
  entity: EntityKind,
  records: ReadonlyArray<{ id: string; deleted_at?: unknown }>,
  reads?: SnapshotReads,
): Promise<void> {
  if (records.length === 0) return;
  const stored =
    reads?.stored ??
    ((await (table as Table<AnyRecord, string>).bulkGet(records.map((r) => r.id))) as Array<AnyRecord | undefined>);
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
  const counts = reads?.counts;
  if (!counts) {
    await trimSnapshots(db, keys);
    return;
  }
  const added = new Map<string, number>();
  for (const key of keys) added.set(key, (added.get(key) ?? 0) + 1);
  const over = [...added].filter(([key, n]) => (counts.get(key) ?? 0) + n > SNAPSHOTS_PER_RECORD);
  if (over.length > 0) await trimSnapshots(db, over.map(([key]) => key), true);
}

/**
 * How many snapshots each of the records holds, by "entity:id" (absent: none), in one
 * index read; run beside the other reads of a put's transaction.
 */
export async function snapshotCounts(
  db: LocalDatabase,
  entity: EntityKind,
  ids: readonly string[],
): Promise<Map<string, number>> {
  const index = db.snapshots.where('[entity+recordId]');
  const unique = [...new Set(ids)];
  const counts = new Map<string, number>();
  if (unique.length > MANY_COUNTS) {
    // Thousands of records (a pull, a rewrite of a whole table): one walk of the index
    // over them is cheaper than a count each.
    const found = (await index.anyOf(unique.map((id) => [entity, id])).keys()) as unknown as Array<[string, string]>;
    for (const [kind, recordId] of found) {
      const key = `${kind}:${recordId}`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    return counts;
  }
  // Up to a batch: one count per record, all asked for at once. The walk above takes a
  // cursor step per record it jumps to, ten times slower here.
  const found = await Promise.all(unique.map((id) => index.equals([entity, id]).count()));
  unique.forEach((id, i) => {
    if (found[i] > 0) counts.set(`${entity}:${id}`, found[i]);
  });
  return counts;
}

/**
 * Keeps only the newest snapshots of each record named by an "entity:id" key; `knownOver`
 * says the caller counted them already and each is over the limit.
 */
export async function trimSnapshots(db: LocalDatabase, keys: readonly string[], knownOver = false): Promise<void> {
  const pairs = [...new Set(keys)].map((key) => {
    const colon = key.indexOf(':');
    return [key.slice(0, colon), key.slice(colon + 1)] as [string, string];
  });
  if (pairs.length === 0) return;
  // A large bulk put (a pull, an import) touches thousands of records that mostly
  // have few snapshots: count them all from the index and read the rows only of
  // those that are over the limit.
  let over = pairs;
  if (pairs.length > 1 && !knownOver) {
    const counts = new Map<string, number>();
    for (const [entity, ids] of groupIds(pairs)) {
      for (const [key, n] of await snapshotCounts(db, entity, ids)) counts.set(key, n);
    }
    over = pairs.filter(([e, id]) => (counts.get(`${e}:${id}`) ?? 0) > SNAPSHOTS_PER_RECORD);
  }
  if (over.length === 0) return;
  const index = db.snapshots.where('[entity+recordId]');
  const held = await Promise.all(over.map((pair) => index.equals(pair).toArray()));
  const doomed: number[] = [];
  for (const rows of held) {
    if (rows.length <= SNAPSHOTS_PER_RECORD) continue;
    rows.sort(newestFirst);
    for (const row of rows.slice(SNAPSHOTS_PER_RECORD)) doomed.push(row.id as number);
  }
  if (doomed.length > 0) await db.snapshots.bulkDelete(doomed);
}

function groupIds(pairs: ReadonlyArray<[string, string]>): Map<EntityKind, string[]> {
  const byKind = new Map<EntityKind, string[]>();
  for (const [entity, id] of pairs) {
    const ids = byKind.get(entity as EntityKind);
    if (ids) ids.push(id);
    else byKind.set(entity as EntityKind, [id]);
  }
  return byKind;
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
    rows = await db.snapshots.toArray();
  }
  rows.sort(newestFirst);
  // A workspace whose share ended shows nothing, even where its purge has yet to run again.
  return rows
    .filter((row) => !ofEndedWorkspace(row.entity, row.snapshot))
    .slice(0, Math.max(0, limit))
    .filter(isOfKnownKind)
    .map(soundSnapshot);
}

const isOfKnownKind = (row: SnapshotRow) => ENTITY_KINDS.includes(row.entity);

/** The snapshot with the version it holds as its kind's schema hands it out (it may predate the schema). */
function soundSnapshot<K extends EntityKind>(row: SnapshotRow<K>): SnapshotRow<K> {
  return { ...row, snapshot: normalizeKind(row.entity, row.snapshot) };
}

/** The record a snapshot holds; writes nothing. */
export async function restoreSnapshot(
  db: LocalDatabase,
  id: number | string,
): Promise<{ entity: EntityKind; record: SnapshotRow['snapshot'] }> {
  // The history dialog may hand the id back as text.
  const key = typeof id === 'string' ? Number(id) : id;
  const row = Number.isFinite(key) ? await db.snapshots.get(key) : undefined;
  if (!row || !isOfKnownKind(row)) throw new Error(SNAPSHOT_GONE_MESSAGE);
  return { entity: row.entity, record: soundSnapshot(row).snapshot };
}

export async function deleteSnapshot(db: LocalDatabase, id: number | string): Promise<void> {
  const key = typeof id === 'string' ? Number(id) : id;
  if (Number.isFinite(key)) await db.snapshots.delete(key);
}
