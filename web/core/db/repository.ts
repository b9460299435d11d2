// LocalRepository: the one way the page reads and writes the local database.
//
// Records are stored as handed in (server records included), but with every text in them
// well-formed (db/wellFormed: a body with half an emoji is one the sync server cannot read),
// whichever way they come (typed, pasted, imported, pulled); they are normalised field by
// field on the way out. Deleting a synced record is a put of its tombstone,
// so readers drop tombstones while the tables keep them for sync. Every put of a
// synced record first snapshots the stored version it replaces (local history).
import type { Table } from 'dexie';
import { changedSince, sameSyncContent, SYNC_FIELDS, threeWayMerge, UNITED_FIELD, type FieldConflict } from '../sync/merge';
import { getDatabase, onDatabaseDropped, TABLE_NAMES, type LocalDatabase } from './database';
import {
  endedFor,
  EndedWorkspaceError,
  forgetEndedWorkspaces,
  heardShareState,
  inWorkspaces,
  knownShared,
  markEndedAhead,
  readShareState,
  writeShareState,
  type ShareState,
} from './shareState';
import {
  deleteSnapshot,
  listSnapshots,
  restoreSnapshot,
  snapshotCounts,
  writeSnapshots,
} from './history';
import { logLeftOut, normalizeKind, normalizeRecord } from './normalize';
import { endedBy, fileShareLook, type ShareLook } from './workspacePurge';
import { PushMarks, sameVersion } from './pushMarks';
import { wellFormedRecord } from './wellFormed';
import { ENTITY_TABLE, isTombstone, stampAfter, updatedAtOf } from './types';
import type {
  AnniversaryRecord,
  ClassConfigRecord,
  ClassRecord,
  EntityKind,
  EntityRecordMap,
  FocusRecord,
  HabitRecord,
  NoteRecord,
  PendingRow,
  ReminderRecord,
  SnapshotFilter,
  SnapshotRow,
  TaskRecord,
  WorkspaceRecord,
} from './types';

export interface LocalRepository {
  // Readers of synced records: live records only, normalised.
  allTasks(): Promise<TaskRecord[]>;
  /** Tasks dated from `from` to `to` (YYYY-MM-DD, both included), in date then id order. */
  tasksByDateRange(from: string, to: string): Promise<TaskRecord[]>;
  allAnniversaries(): Promise<AnniversaryRecord[]>;
  allReminders(): Promise<ReminderRecord[]>;
  allNotes(): Promise<NoteRecord[]>;
  allClasses(): Promise<ClassRecord[]>;
  allHabits(): Promise<HabitRecord[]>;
  allFocusSessions(): Promise<FocusRecord[]>;
  /** The stored copy of one record as its kind's schema hands it out, tombstone included; undefined when none is stored. */
  storedRecord<K extends EntityKind>(entity: K, id: string): Promise<EntityRecordMap[K] | undefined>;

  // Writers of synced records (history step first; records stored as given). A record of a
  // purged workspace is not stored: the put stores the others and rejects with `EndedWorkspaceError`.
  putTask(record: TaskRecord): Promise<void>;
  putTasks(records: readonly TaskRecord[]): Promise<void>;
  putAnniversary(record: AnniversaryRecord): Promise<void>;
  putAnniversaries(records: readonly AnniversaryRecord[]): Promise<void>;
  putReminder(record: ReminderRecord): Promise<void>;
  putReminders(records: readonly ReminderRecord[]): Promise<void>;
  putNote(record: NoteRecord): Promise<void>;
  putNotes(records: readonly NoteRecord[]): Promise<void>;
  putClass(record: ClassRecord): Promise<void>;
  putClasses(records: readonly ClassRecord[]): Promise<void>;
  putHabit(record: HabitRecord): Promise<void>;
  putHabits(records: readonly HabitRecord[]): Promise<void>;
  putFocus(record: FocusRecord): Promise<void>;
  putFocuses(records: readonly FocusRecord[]): Promise<void>;
  /** Put of any synced kind by entity name (same as the named put). */
  putRecords<K extends EntityKind>(entity: K, records: readonly EntityRecordMap[K][]): Promise<void>;

  /** The user's share state, as every tab of the device reads it (see `ShareState`). */
  shareState(userId: string): Promise<ShareState>;
  /**
   * Files a look at the share lists: the workspaces it ends are marked in this page at once (its
   * screens show none of their records from then on), then purged in one transaction with the
   * share state written after the look (their tasks and countdown days, tombstones included,
   * their queue rows, local history and countdown photos go; no tombstone, queue row or snapshot
   * is left), from when every write of every tab refuses their records (`EndedWorkspaceError`).
   * A workspace active again is written as any other from then on. Resolves with the state
   * written, or null where another look was filed since this one began (nothing is filed then).
   */
  fileShareLook(userId: string, look: ShareLook): Promise<ShareState | null>;
  /**
   * Notes a workspace created or accepted on this device: no look whose lists may have been read
   * before purges it (`ShareState.made`).
   */
  noteWorkspaceMadeHere(userId: string, workspaceId: string): Promise<void>;

  // Outgoing queue.
  enqueuePending<K extends EntityKind>(
    entity: K,
    record: EntityRecordMap[K],
    base?: EntityRecordMap[K] | null,
  ): Promise<void>;
  /** `enqueuePending` of each record with no base, in one transaction. Refuses as the puts do. */
  enqueuePendingMany<K extends EntityKind>(entity: K, records: readonly EntityRecordMap[K][]): Promise<void>;
  pendingRows(): Promise<PendingRow[]>;
  /**
   * The start of a push, in one transaction: the keys of every queue row ("entity:id") in key
   * order, and the rows of the first `count` of them taken for the push (as `takeForPush`).
   */
  takeFirstForPush(count: number): Promise<{ keys: string[]; rows: PendingRow[] }>;
  clearPending(entity: EntityKind, ids: readonly string[]): Promise<void>;
  /**
   * One local edit made durable at once: the record (history step first) and its queue row.
   * A row keeps the base it has; a first edit takes the stored copy it replaces (the last
   * version from the server), or `base` when none is stored.
   */
  saveEdit<K extends EntityKind>(entity: K, record: EntityRecordMap[K], base?: EntityRecordMap[K] | null): Promise<EntityRecordMap[K][]>;
  /**
   * `saveEdit` of each edit in order, in one transaction: all of them are stored and queued,
   * or (when any write fails) none. An id edited twice keeps its last version, and its history
   * only the stored copy that version replaces. An edit made from a copy the table no longer
   * holds (a server version was filed meanwhile) is made on top of the one it holds. Resolves
   * with the versions stored, one per id; rejects with `EndedWorkspaceError` (naming both) once
   * the others are stored where an edit's record is of a purged workspace.
   */
  saveEdits<K extends EntityKind>(entity: K, edits: readonly QueuedEdit<K>[]): Promise<EntityRecordMap[K][]>;
  /**
   * `saveEdits` of several callers' edits, of any kinds, in one transaction: all of them are
   * stored and queued, or none. Edits of one kind are made in the order of the groups, so a
   * later group's edit of a record is made on top of an earlier one's, and an `EditOnStored`
   * on the copy as the edits before it left it. Resolves, per group, with the versions stored
   * of that group's records, one per id (none for an `EditOnStored` that made nothing), the
   * outcome of each of its edits from an opened version, and the versions refused of its other
   * edits (their records are of a purged workspace: neither stored nor queued).
   */
  saveEditGroups(groups: readonly EditGroup[]): Promise<GroupWritten[]>;
  /** The rows of `keys` as they are now, each with its record added to `sent`: they are being pushed. */
  takeForPush(keys: readonly string[]): Promise<PendingRow[]>;
  /**
   * Files versions from the server in one transaction: `decide` sees each one with the
   * record's queue row and stored copy as they are at that moment, and says what to keep. A
   * version of a workspace whose share ended (as the share state says then) is not handed to
   * `decide`: it is not filed, and its queue row goes.
   * With `takeNext` (the keys of a push's next chunk), the same transaction then does
   * `takeForPush` of those rows as the filing left them, and returns them.
   */
  applyServerVersions<K extends EntityKind>(
    entity: K,
    versions: readonly EntityRecordMap[K][],
    decide: ServerVersionDecider<K>,
    takeNext?: readonly string[],
  ): Promise<PendingRow[]>;
  /** Removes the queue rows whose record is still exactly the one in `sent`; resolves with their record ids. */
  clearPendingIfUnchanged<K extends EntityKind>(entity: K, sent: readonly EntityRecordMap[K][]): Promise<string[]>;

  // Meta rows.
  getMeta<T = unknown>(key: string): Promise<T | null>;
  setMeta(key: string, value: unknown): Promise<void>;

  // Local history.
  listSnapshots(filter?: SnapshotFilter | null): Promise<SnapshotRow[]>;
  /** Fails with "快照不存在或已被清理" when the snapshot is gone. */
  restoreSnapshot(id: number | string): Promise<{ entity: EntityKind; record: SnapshotRow['snapshot'] }>;
  deleteSnapshot(id: number | string): Promise<void>;

  // Timetable configuration (at most one row).
  getClassConfig(): Promise<ClassConfigRecord | null>;
  putClassConfig(config: ClassConfigRecord): Promise<void>;

  // Own workspaces (no history step).
  putSubAccount(workspace: WorkspaceRecord): Promise<void>;
  putSubAccounts(list: readonly WorkspaceRecord[]): Promise<void>;
  allSubAccounts(): Promise<WorkspaceRecord[]>;
  clearSubAccounts(): Promise<void>;

  // Countdown photos.
  getAnnImage(anniversaryId: string): Promise<string | null>;
  putAnnImage(anniversaryId: string, dataUrl: string): Promise<void>;
  deleteAnnImage(anniversaryId: string): Promise<void>;

  /** Empties all thirteen tables (meta rows and history included). */
  clearAll(): Promise<void>;
}

/** A local edit to store and queue: the new version and the one it replaces (none for a new record). */
export interface QueuedEdit<K extends EntityKind> {
  record: EntityRecordMap[K];
  base?: EntityRecordMap[K] | null;
}

/**
 * An edit made in an editor from the version it `opened`: merged onto the copy stored when it is
 * written, by the sync's field merge, so only the fields it changed go, and only where that copy
 * has not changed them since. Its outcome says what the record holds then, and asks of the fields
 * both changed (or of a deletion meanwhile), which keep the stored values. An edit of a record of
 * a purged workspace stores nothing: its outcome says the record is gone (no stored copy).
 */
export interface EditFromOpened<K extends EntityKind> {
  record: EntityRecordMap[K];
  opened: EntityRecordMap[K];
}

/** What an edit from an opened version left once written: the answer its editor goes on from. */
export interface EditOutcome<T> {
  /** The record's copy stored then; undefined where it is deleted (or none is stored). */
  stored: T | undefined;
  /** What it left to the user, if anything: the fields both sides changed, or the deletion. */
  question: EditQuestion | null;
}

/**
 * What a group's edits left: the versions stored of its records, the outcome of each edit from an
 * opened version, in order, and the versions of its other edits refused, as their workspace was purged.
 */
export interface GroupWritten<K extends EntityKind = EntityKind> {
  stored: EntityRecordMap[K][];
  outcomes: EditOutcome<EntityRecordMap[K]>[];
  refused: EntityRecordMap[K][];
}

/** What an edit from an opened version left to the user: the fields it and the stored copy both changed. */
export interface EditQuestion<K extends EntityKind = EntityKind> {
  /** The version the editor opened. */
  opened: EntityRecordMap[K];
  /** That version with the editor's changes. */
  ours: EntityRecordMap[K];
  /** The copy stored when the edit was written. */
  stored: EntityRecordMap[K];
  /** What the record holds now: the stored copy with the edit's undisputed changes. */
  merged: EntityRecordMap[K];
  fields: FieldConflict[];
}

/**
 * An edit made from the copy as stored when it is written, inside the transaction that writes it
 * (after the edits before it in that transaction): `make` is handed that copy and returns the
 * version to store and queue, or null where nothing is to be written. Nothing filed between the
 * user's choice and the write (a pull, a push's reply) can be overwritten by a copy read earlier.
 */
export interface EditOnStored<K extends EntityKind> {
  id: string;
  make(stored: EntityRecordMap[K] | undefined): EntityRecordMap[K] | null;
}

export type LocalEdit<K extends EntityKind> = QueuedEdit<K> | EditFromOpened<K> | EditOnStored<K>;

export function editId<K extends EntityKind>(edit: LocalEdit<K>): string {
  return 'make' in edit ? edit.id : edit.record.id;
}

/** Edits of one kind handed over together (one caller's share of a group commit). */
export interface EditGroup<K extends EntityKind = EntityKind> {
  entity: K;
  edits: readonly LocalEdit<K>[];
}

/** Whether a record can be stored: its `id` is its key. */
export function hasRecordId(record: { id?: unknown } | null | undefined): boolean {
  return typeof record?.id === 'string' && record.id !== '';
}

/** What becomes of one version from the server. */
export interface ServerVersionOutcome<K extends EntityKind> {
  /** Stored as the record's copy (history step first); absent leaves the copy alone. */
  store?: EntityRecordMap[K];
  /**
   * The record's queue row from now on: null removes it; absent leaves it. `touched` names what
   * the record's next push changes since `base` (see `PendingRow.touched`).
   */
  row?: { record: EntityRecordMap[K]; base: EntityRecordMap[K] | null; touched: string[] } | null;
}

export type ServerVersionDecider<K extends EntityKind> = (
  version: EntityRecordMap[K],
  row: PendingRow<K> | undefined,
  stored: EntityRecordMap[K] | undefined,
) => ServerVersionOutcome<K>;

export const MISSING_ID_MESSAGE = '记录缺少编号';

function union(a: readonly string[] | undefined, b: readonly string[]): string[] {
  return [...new Set([...(a ?? []), ...b])];
}

/**
 * Whether the table holds the very version an edit was made from. Not by the stamp alone: another
 * version may share it (one a server stored again under this device's pushed stamp, while the
 * device's own copy still shows under it; one another device's clock gave the same stamp; later
 * versions at the largest stamp). The two are compared as the kind's normaliser hands them out: a
 * field the stored copy lacks, that the copy on screen holds at its default, is no difference.
 */
function isVersionOf<K extends EntityKind>(entity: K, held: EntityRecordMap[K], base: EntityRecordMap[K]): boolean {
  if (updatedAtOf(held) !== updatedAtOf(base)) return false;
  return sameSyncContent(entity, normalizeKind(entity, held) as never, normalizeKind(entity, base) as never);
}

/**
 * The fields a version changes from the one before it (every field it holds where none is
 * before), as the kind's normaliser hands both out: what the version's push names as touched.
 */
function changedFrom<K extends EntityKind>(entity: K, before: EntityRecordMap[K] | null, version: EntityRecordMap[K]): string[] {
  return before ? changedSince(normalizeKind(entity, before), normalizeKind(entity, version)) : changedSince(null, version);
}

/**
 * The version an edit stores: the edit as made, or, where the table holds another version than
 * the one the edit was made from (a server version filed while the edit was on its way, from a
 * pull or a push's reply), the edit's own changes on top of the held version, stamped after both,
 * so the server's change is not overwritten with the older copy the edit started from.
 * Check-in days and focus rounds join the held version's as a merge joins them: a day checked
 * in or a round recorded elsewhere meanwhile is kept beside the edit's.
 * Where one of the two is deleted and the other not, the edit is stored as made.
 */
function onTopOf<K extends EntityKind>(entity: K, held: EntityRecordMap[K] | undefined, edit: QueuedEdit<K>): EntityRecordMap[K] {
  const { record, base } = edit;
  if (!held || !base || isVersionOf(entity, held, base) || isTombstone(held) !== isTombstone(base)) return record;
  const ours = record as unknown as Record<string, unknown>;
  const theirs = held as unknown as Record<string, unknown>;
  const united = UNITED_FIELD[entity];
  const changes = Object.fromEntries(
    changedFrom(entity, base, record).map((field) => [
      field,
      field === united?.field ? (united.unite(theirs[field], ours[field]) ?? theirs[field]) : ours[field],
    ]),
  );
  return { ...held, ...changes, updated_at: stampAfter(updatedAtOf(record), updatedAtOf(held)) } as EntityRecordMap[K];
}

/**
 * An edit from an opened version merged onto the copy the table holds: the edit as made where
 * the table still holds that version; else the field merge with the opened version as base,
 * whose disagreements (and a deletion on one side) are the question. `record` is null where the
 * merge keeps nothing of the edit: nothing is stored or queued then.
 */
function mergedOnto<K extends EntityKind>(
  entity: K,
  held: EntityRecordMap[K] | undefined,
  edit: EditFromOpened<K>,
): { record: EntityRecordMap[K] | null; fields: FieldConflict[] } {
  const { record, opened: base } = edit;
  if (!held || !base || isVersionOf(entity, held, base)) {
    return { record, fields: [] };
  }
  type Loose = { id: string } & Record<string, unknown>;
  const { merged, conflicts, changed } = threeWayMerge(base as unknown as Loose, record as unknown as Loose, held as unknown as Loose, SYNC_FIELDS[entity]);
  let kept = changed;
  // Check-in days and focus rounds the edit added join the held ones, as a merge joins them.
  const united = UNITED_FIELD[entity];
  if (united && conflicts.length === 0 && changedSince(base, record).includes(united.field)) {
    const joined = united.unite(merged[united.field], (record as unknown as Loose)[united.field]);
    if (joined) {
      merged[united.field] = joined;
      kept = true;
    }
  }
  const stamped = { ...merged, updated_at: stampAfter(updatedAtOf(record), updatedAtOf(held)) };
  return { record: kept ? (stamped as unknown as EntityRecordMap[K]) : null, fields: conflicts };
}

/**
 * The version with a stamp of its own: above every version of the record the device holds (the
 * stored copy, the queued one, those pushed whose reply never came), not from the clock alone.
 * The server names this device's versions by their stamps; a clock stepped back must not give
 * two of them one stamp, or a merge would start from the wrong one.
 */
function stampedAbove<T extends object>(record: T, held: T | undefined, row: PendingRow | undefined): T {
  const versions = [held, row?.record, ...(row?.sent ?? [])].filter((version) => !!version);
  // A version without a stamp is stamped by the server.
  if (versions.length === 0 || (record as { updated_at?: unknown }).updated_at === undefined) return record;
  const newest = Math.max(...versions.map(updatedAtOf));
  return updatedAtOf(record) > newest ? record : { ...record, updated_at: stampAfter(newest) };
}

/**
 * The version a new row is based on: the stored copy the edit replaces, or the live copy the edit
 * was made from where one side deleted the record and the other did not: a deletion filed
 * meanwhile under an edit (stored as made, see `onTopOf`), or a deletion made from an older copy
 * over another device's edit filed meanwhile. Based on the live copy, the push meets the other
 * side's version on the server and the two are put to the user as a conflict, instead of the
 * edit bringing the record back, or the deletion throwing the other edit away, unasked.
 */
function rowBase<K extends EntityKind>(
  entity: K,
  held: EntityRecordMap[K] | undefined,
  edit: { record: EntityRecordMap[K]; base?: EntityRecordMap[K] | null },
): EntityRecordMap[K] | null {
  const { record, base } = edit;
  if (!held || !base || isTombstone(base)) return held ?? base ?? null;
  if (isTombstone(held) || (isTombstone(record) && !isVersionOf(entity, held, base))) return base;
  return held;
}

/** What an edit adds to a row's touched fields: since its base, and since each pushed version. */
function touchedBy(row: PendingRow, fields: readonly string[]): Pick<PendingRow, 'touched' | 'sentTouched'> {
  return {
    touched: union(row.touched, fields),
    sentTouched: row.sentTouched?.map((since) => (since ? union(since, fields) : null)),
  };
}

/**
 * From this many keys on, queue rows about to be cleared are read and deleted as one key range
 * (where the range holds little else): IndexedDB deletes a range in one request, a key at a time
 * in a request each.
 */
const RANGE_FROM = 32;

/** A key range of the queue read whole inside the caller's transaction, with every row it held. */
interface ReadRange {
  lower: string;
  upper: string;
  present: PendingRow[];
}

/**
 * The queue rows of `keys` (undefined where none), inside the caller's transaction, and, where
 * the keys are many and lie side by side in the queue (a push's chunk), every row of their key
 * range, read in the one request that reads theirs: `deleteRows` then clears them by a range.
 */
async function readRows(db: LocalDatabase, keys: readonly string[]): Promise<{ rows: Array<PendingRow | undefined>; range: ReadRange | null }> {
  if (keys.length < RANGE_FROM) return { rows: await db.pending.bulkGet([...keys]), range: null };
  const sorted = [...keys].sort();
  const lower = sorted[0];
  const upper = sorted[sorted.length - 1];
  // A range that holds far more than these rows is not read whole.
  const most = 2 * keys.length;
  const present = await db.pending.where(':id').between(lower, upper, true, true).limit(most + 1).toArray();
  if (present.length > most) return { rows: await db.pending.bulkGet([...keys]), range: null };
  const byKey = new Map(present.map((row) => [row.key, row]));
  return { rows: keys.map((key) => byKey.get(key)), range: { lower, upper, present } };
}

/**
 * Deletes the queue rows of `keys`: where they are many and all lie in a range read whole in
 * this transaction, by one range delete, the range's other rows put back with the `puts`
 * (`puts` win over what the range held). Where that range holds every row of the queue
 * (`queued`, the queue's size counted in this transaction; a push's last chunk), the queue is
 * emptied instead: WebKitGTK deletes a range row by row and empties a table at once (500
 * queue-sized rows, load ~8: 21-30 ms against 3-13 ms); Chromium takes 6-7 ms either way.
 * Returns the rows still to put.
 */
async function deleteRows(
  db: LocalDatabase,
  keys: readonly string[],
  range: ReadRange | null,
  puts: ReadonlyMap<string, PendingRow>,
  queued: number | null,
): Promise<PendingRow[]> {
  if (keys.length === 0) return [...puts.values()];
  if (!range || keys.length < RANGE_FROM || keys.some((key) => key < range.lower || key > range.upper)) {
    await db.pending.bulkDelete([...keys]);
    return [...puts.values()];
  }
  const gone = new Set(keys);
  const kept = range.present.filter((row) => !gone.has(row.key) && !puts.has(row.key));
  if (queued === range.present.length) await db.pending.clear();
  else await db.pending.where(':id').between(range.lower, range.upper, true, true).delete();
  return [...kept, ...puts.values()];
}

/** Above this many versions (a pull), the queue is asked which of them it holds before reading rows. */
const MANY_VERSIONS = 500;

/** The queue rows of the records `ids` of `entity` (undefined where none), inside the caller's transaction. */
async function queueRowsOf(
  db: LocalDatabase,
  entity: EntityKind,
  ids: readonly string[],
): Promise<{ rows: Array<PendingRow | undefined>; range: ReadRange | null }> {
  const keys = ids.map((id) => `${entity}:${id}`);
  if (keys.length <= MANY_VERSIONS) return readRows(db, keys);
  // A pull files thousands of versions of which few or none are queued: the queue's keys
  // of the kind in one read, then only the rows it holds, instead of a look-up per version.
  const queued = new Set(await db.pending.where(':id').startsWith(`${entity}:`).primaryKeys());
  const held = keys.filter((key) => queued.has(key));
  const found = held.length > 0 ? await db.pending.bulkGet(held) : [];
  const byKey = new Map(held.map((key, i) => [key, found[i]]));
  return { rows: keys.map((key) => byKey.get(key)), range: null };
}

/** The rows still queued of those read, taken for a push: each one's record marked as sent. */
function takenRows(found: ReadonlyArray<PendingRow | undefined>, marks: PushMarks): PendingRow[] {
  return found.filter((row) => row !== undefined).map((row) => marks.take(row));
}

/**
 * Stores and queues the edits of one kind in order, inside the caller's transaction over the
 * kind's table, the queue, the history and the push marks (`marks`, read beside the other reads).
 * Every read is asked for at once, then every write: two round trips to the database whatever the
 * batch holds (a third only to trim a record's history over its limit, or to save the marks where
 * a row edited was out in a push). Returns the versions stored, one per id, and the outcome of
 * each edit from an opened version.
 */
async function stageEdits<K extends EntityKind>(
  db: LocalDatabase,
  entity: K,
  edits: readonly LocalEdit<K>[],
  marks: Promise<PushMarks>,
): Promise<{
  records: EntityRecordMap[K][];
  outcomes: Map<LocalEdit<K>, EditOutcome<EntityRecordMap[K]>>;
  refused: Map<LocalEdit<K>, EntityRecordMap[K]>;
}> {
  const table = db.table(ENTITY_TABLE[entity]) as Table<EntityRecordMap[K], string>;
  const ids = [...new Set(edits.map(editId))];
  const [existing, storedList, counts, pushed, ended] = await Promise.all([
    db.pending.bulkGet(ids.map((id) => `${entity}:${id}`)) as Promise<Array<PendingRow<K> | undefined>>,
    table.bulkGet(ids),
    snapshotCounts(db, entity, ids),
    marks,
    endedFor(db, entity),
  ]);
  const queued = new Map(ids.map((id, i) => [id, existing[i]]));
  const rows = new Map<string, PendingRow<K> | undefined>();
  // A row whose record is out in a push keeps that record among those sent: the edit replaces it.
  // Only a row an edit writes is taken out of the push (an edit made on the stored copy may write nothing).
  const rowOf = (id: string) => {
    if (rows.has(id)) return rows.get(id);
    const found = queued.get(id);
    const row = found && pushed.view(found);
    if (row) pushed.forget(row.key);
    return row;
  };
  const stored = new Map(ids.map((id, i) => [id, storedList[i]]));
  const latest = new Map<string, EntityRecordMap[K]>();
  const outcomes = new Map<LocalEdit<K>, EditOutcome<EntityRecordMap[K]>>();
  const refused = new Map<LocalEdit<K>, EntityRecordMap[K]>();
  for (const given of edits) {
    const held = latest.get(editId(given)) ?? stored.get(editId(given));
    const edit = 'make' in given ? madeOn(given, held) : given;
    if (!edit) continue;
    const fromOpened = 'opened' in edit ? edit : null;
    // A record of a purged workspace is never written back: the server refuses it, and no later
    // purge would ever take it off the device again.
    if (inWorkspaces(ended, [edit.record, held, fromOpened ? fromOpened.opened : (edit as QueuedEdit<K>).base])) {
      if (fromOpened) outcomes.set(given, { stored: undefined, question: null });
      else refused.set(given, edit.record);
      continue;
    }
    const made = fromOpened ? mergedOnto(entity, held, fromOpened) : { record: onTopOf(entity, held, edit as QueuedEdit<K>), fields: [] };
    const row = made.record ? rowOf(edit.record.id) : undefined;
    const record = made.record && wellFormedRecord(stampedAbove(made.record, held, row));
    if (fromOpened) {
      const now = record ?? held;
      const asked = held && made.fields.length > 0;
      const question = asked ? { opened: fromOpened.opened, ours: edit.record, stored: held, merged: now, fields: made.fields } : null;
      // The copy the editor goes on from: the version written, or the one held as readers hand it out.
      const copy = !now || isTombstone(now) ? undefined : (record ?? normalizeKind(entity, now));
      outcomes.set(given, { stored: copy, question: question as EditQuestion | null });
    }
    if (!record) continue;
    if (row) rows.set(record.id, { ...row, record, ...touchedBy(row, changedFrom(entity, row.record, record)) });
    else {
      const base = rowBase(entity, held, { record: edit.record, base: fromOpened ? fromOpened.opened : (edit as QueuedEdit<K>).base });
      // A row based on the copy the edit was made from, not on the held version, names what the
      // user changed in that copy: not the held version's other fields the record went on top of.
      const touched = changedFrom(entity, base, base === held ? record : edit.record);
      rows.set(record.id, { key: `${entity}:${record.id}`, entity, record, base, touched });
    }
    latest.set(record.id, record);
  }
  const records = [...latest.values()];
  await Promise.all([
    writeSnapshots(db, table as Table<never, string>, entity, records, {
      stored: records.map((record) => stored.get(record.id) as never),
      counts,
    }),
    table.bulkPut(records),
    db.pending.bulkPut([...rows.values()].filter((row) => row !== undefined) as PendingRow[]),
  ]);
  return { records, outcomes, refused };
}

/** An edit made on the copy held now, as an edit from that very copy; null where none is made. */
function madeOn<K extends EntityKind>(edit: EditOnStored<K>, held: EntityRecordMap[K] | undefined): QueuedEdit<K> | null {
  const record = edit.make(held);
  if (!record) return null;
  if (record.id !== edit.id) throw new Error(MISSING_ID_MESSAGE);
  return { record, base: held ?? null };
}

/**
 * The live rows, normalised; a row pulled before the page checked what it receives and that
 * cannot be made sound is left out, so a device holding one recovers without clearing data.
 */
function liveNormalised<K extends EntityKind>(rows: ReadonlyArray<{ deleted_at?: unknown }>, kind: K): Array<EntityRecordMap[K]> {
  const out: Array<EntityRecordMap[K]> = [];
  let left = 0;
  for (const row of rows) {
    if (isTombstone(row)) continue;
    const record = normalizeRecord(kind, row);
    if (record) out.push(record);
    else left++;
  }
  if (left > 0) logLeftOut('local database', kind, left);
  return out;
}

class DexieRepository implements LocalRepository {
  private get db(): LocalDatabase {
    return getDatabase();
  }

  private async readAll<K extends EntityKind>(kind: K): Promise<Array<EntityRecordMap[K]>> {
    const rows = (await this.db.table(ENTITY_TABLE[kind]).toArray()) as Array<{ deleted_at?: unknown }>;
    return liveNormalised(rows, kind);
  }

  private async putMany(
    entity: EntityKind,
    given: ReadonlyArray<{ id: string; deleted_at?: unknown }>,
  ): Promise<void> {
    const records = given.map(wellFormedRecord);
    if (records.length === 0) return;
    const db = this.db;
    const table = db.table(ENTITY_TABLE[entity]) as Table<never, string>;
    const { refused, kept } = await db.transaction('rw', [table, db.snapshots, db.meta], async () => {
      const ended = await endedFor(db, entity);
      const refused = records.filter((record) => inWorkspaces(ended, [record]));
      const kept = refused.length > 0 ? records.filter((record) => !refused.includes(record)) : records;
      if (kept.length > 0) {
        await writeSnapshots(db, table, entity, kept);
        if (kept.length === 1) await table.put(kept[0] as never);
        else await table.bulkPut(kept as never[]);
      }
      return { refused, kept };
    });
    if (refused.length > 0) throw new EndedWorkspaceError(entity, refused, kept);
  }

  allTasks() {
    return this.readAll('task');
  }
  async tasksByDateRange(from: string, to: string) {
    if (from > to) return [];
    const rows = await this.db.tasks.where('date').between(from, to, true, true).toArray();
    return liveNormalised(rows, 'task');
  }
  allAnniversaries() {
    return this.readAll('anniversary');
  }
  allReminders() {
    return this.readAll('reminder');
  }
  allNotes() {
    return this.readAll('note');
  }
  allClasses() {
    return this.readAll('class');
  }
  allHabits() {
    return this.readAll('habit');
  }
  allFocusSessions() {
    return this.readAll('focus');
  }

  async storedRecord<K extends EntityKind>(entity: K, id: string) {
    const row: unknown = await this.db.table(ENTITY_TABLE[entity]).get(id);
    return row === undefined ? undefined : normalizeKind(entity, row);
  }
  putTask(record: TaskRecord) {
    return this.putMany('task', [record]);
  }
  putTasks(records: readonly TaskRecord[]) {
    return this.putMany('task', records);
  }
  putAnniversary(record: AnniversaryRecord) {
    return this.putMany('anniversary', [record]);
  }
  putAnniversaries(records: readonly AnniversaryRecord[]) {
    return this.putMany('anniversary', records);
  }
  putReminder(record: ReminderRecord) {
    return this.putMany('reminder', [record]);
  }
  putReminders(records: readonly ReminderRecord[]) {
    return this.putMany('reminder', records);
  }
  putNote(record: NoteRecord) {
    return this.putMany('note', [record]);
  }
  putNotes(records: readonly NoteRecord[]) {
    return this.putMany('note', records);
  }
  putClass(record: ClassRecord) {
    return this.putMany('class', [record]);
  }
  putClasses(records: readonly ClassRecord[]) {
    return this.putMany('class', records);
  }
  putHabit(record: HabitRecord) {
    return this.putMany('habit', [record]);
  }
  putHabits(records: readonly HabitRecord[]) {
    return this.putMany('habit', records);
  }
  putFocus(record: FocusRecord) {
    return this.putMany('focus', [record]);
  }
  putFocuses(records: readonly FocusRecord[]) {
    return this.putMany('focus', records);
  }
  putRecords<K extends EntityKind>(entity: K, records: readonly EntityRecordMap[K][]) {
    return this.putMany(entity, records);
  }

  async shareState(userId: string) {
    const db = this.db;
    // Read here, the page hears of what another tab's purge ended.
    const [state] = await Promise.all([readShareState(db, userId), endedFor(db, 'task')]);
    return state;
  }
  async fileShareLook(userId: string, look: ShareLook) {
    const db = this.db;
    // Refused and unshown from the call on, as far as this page knows them, before anything is awaited.
    const marks = [markEndedAhead(endedBy({ shared: [...knownShared(userId)] }, look))];
    try {
      marks.push(markEndedAhead(endedBy(await readShareState(db, userId), look)));
      const state = await fileShareLook(db, userId, look);
      if (state) heardShareState(userId, state);
      await endedFor(db, 'task');
      return state;
    } finally {
      for (const marked of marks) marked.settle();
    }
  }

  async noteWorkspaceMadeHere(userId: string, workspaceId: string) {
    const db = this.db;
    await db.transaction('rw', db.meta, async () => {
      const state = await readShareState(db, userId);
      if (!state.made.includes(workspaceId)) await writeShareState(db, userId, { ...state, made: [...state.made, workspaceId] });
    });
  }

  async enqueuePending<K extends EntityKind>(
    entity: K,
    record: EntityRecordMap[K],
    base?: EntityRecordMap[K] | null,
  ) {
    await this.queueRows(entity, [record], base ?? null);
  }
  async enqueuePendingMany<K extends EntityKind>(entity: K, records: readonly EntityRecordMap[K][]) {
    await this.queueRows(entity, records, null);
  }
  private async queueRows<K extends EntityKind>(
    entity: K,
    records: readonly EntityRecordMap[K][],
    base: EntityRecordMap[K] | null,
  ) {
    if (records.length === 0) return;
    const db = this.db;
    // Read and write in one transaction: IndexedDB runs read-write transactions on
    // the same table one after another, so two quick edits of one record can never
    // both see "no base yet" and store the wrong one.
    // The rows are written anew, with nothing sent.
    await db.transaction('rw', db.pending, db.meta, async () => {
      const keys = records.map((record) => `${entity}:${record.id}`);
      const [existing, marks, ended] = await Promise.all([db.pending.bulkGet(keys), PushMarks.read(db), endedFor(db, entity)]);
      const refused = records.filter((record) => inWorkspaces(ended, [record, base]));
      if (refused.length > 0) throw new EndedWorkspaceError(entity, refused);
      const rows = new Map<string, PendingRow>();
      records.map(wellFormedRecord).forEach((record, i) => {
        const held = rows.get(keys[i]) ?? existing[i];
        const keptBase = held && held.base !== undefined && held.base !== null ? held.base : base;
        rows.set(keys[i], { key: keys[i], entity, record, base: keptBase } as PendingRow);
        marks.forget(keys[i]);
      });
      await Promise.all([db.pending.bulkPut([...rows.values()]), marks.save(db)]);
    });
  }
  pendingRows() {
    const db = this.db;
    return db.transaction('r', db.pending, db.meta, async () => {
      const [rows, marks] = await Promise.all([db.pending.orderBy('key').toArray(), PushMarks.read(db)]);
      return rows.map((row) => marks.view(row));
    });
  }
  async takeFirstForPush(count: number) {
    const db = this.db;
    return db.transaction('rw', db.pending, db.meta, async () => {
      const [keys, first, marks] = await Promise.all([
        db.pending.toCollection().primaryKeys(),
        db.pending.orderBy(':id').limit(count).toArray(),
        PushMarks.read(db),
      ]);
      const rows = takenRows(first, marks);
      await marks.save(db);
      return { keys, rows };
    });
  }

  saveEdit<K extends EntityKind>(entity: K, record: EntityRecordMap[K], base?: EntityRecordMap[K] | null) {
    return this.saveEdits(entity, [{ record, base }]);
  }

  async saveEdits<K extends EntityKind>(entity: K, edits: readonly QueuedEdit<K>[]) {
    if (edits.length === 0) return [];
    const [written] = await this.saveEditGroups([{ entity, edits } as unknown as EditGroup]);
    if (written.refused.length > 0) throw new EndedWorkspaceError(entity, written.refused, written.stored);
    return written.stored as EntityRecordMap[K][];
  }

  async saveEditGroups(groups: readonly EditGroup[]) {
    if (groups.every((group) => group.edits.length === 0)) return groups.map(() => ({ stored: [], outcomes: [], refused: [] }));
    if (groups.some((group) => group.edits.some((edit) => !hasRecordId({ id: editId(edit) })))) throw new Error(MISSING_ID_MESSAGE);
    const db = this.db;
    const byKind = new Map<EntityKind, LocalEdit<EntityKind>[]>();
    for (const { entity, edits } of groups) {
      const list = byKind.get(entity);
      if (list) list.push(...edits);
      else byKind.set(entity, [...edits]);
    }
    const tables = [...byKind.keys()].map((entity) => db.table(ENTITY_TABLE[entity]));
    // Records and rows in one transaction: a sync settling these records waits for all of
    // them, and can never see a record without its row; a failed write leaves none of them.
    return db.transaction('rw', [...tables, db.pending, db.snapshots, db.meta], async () => {
      const kinds = [...byKind];
      const marks = PushMarks.read(db);
      const staged = await Promise.all(kinds.map(([entity, edits]) => stageEdits(db, entity, edits, marks)));
      await (await marks).save(db);
      const latest = new Map<string, EntityRecordMap[EntityKind]>();
      const outcomes = new Map<LocalEdit<EntityKind>, EditOutcome<EntityRecordMap[EntityKind]>>();
      const refused = new Map<LocalEdit<EntityKind>, EntityRecordMap[EntityKind]>();
      kinds.forEach(([entity], i) => {
        for (const record of staged[i].records) latest.set(`${entity}:${record.id}`, record);
        for (const [edit, outcome] of staged[i].outcomes) outcomes.set(edit, outcome);
        for (const [edit, record] of staged[i].refused) refused.set(edit, record);
      });
      return groups.map(({ entity, edits }): GroupWritten => {
        const ids = new Set(edits.map(editId));
        return {
          stored: [...ids].flatMap((id) => latest.get(`${entity}:${id}`) ?? []),
          outcomes: edits.flatMap((edit) => outcomes.get(edit) ?? []),
          refused: edits.flatMap((edit) => refused.get(edit) ?? []),
        };
      });
    });
  }

  async takeForPush(keys: readonly string[]) {
    const db = this.db;
    return db.transaction('rw', db.pending, db.meta, async () => {
      const [found, marks] = await Promise.all([readRows(db, keys), PushMarks.read(db)]);
      const taken = takenRows(found.rows, marks);
      await marks.save(db);
      return taken;
    });
  }

  async applyServerVersions<K extends EntityKind>(
    entity: K,
    versions: readonly EntityRecordMap[K][],
    decide: ServerVersionDecider<K>,
    takeNext: readonly string[] = [],
  ) {
    if (versions.length === 0) return takeNext.length > 0 ? this.takeForPush(takeNext) : [];
    const db = this.db;
    const table = db.table(ENTITY_TABLE[entity]) as Table<EntityRecordMap[K], string>;
    return db.transaction('rw', [table, db.pending, db.snapshots, db.meta], async () => {
      const ids = [...new Set(versions.map((v) => v.id))];
      const [filedRows, storedList, nextList, marks, queued, ended] = await Promise.all([
        queueRowsOf(db, entity, ids),
        table.bulkGet(ids),
        takeNext.length > 0 ? readRows(db, takeNext).then(({ rows }) => rows) : [],
        PushMarks.read(db),
        // The queue's size, for a chunk that may be cleared as a range (see `deleteRows`).
        ids.length >= RANGE_FROM ? db.pending.count() : null,
        endedFor(db, entity),
      ]);
      const rows = new Map(ids.map((id, i) => [id, marks.view(filedRows.rows[i]) as PendingRow<K> | undefined]));
      const stored = new Map(ids.map((id, i) => [id, storedList[i]]));
      const before = new Map(stored);
      const toStore = new Map<string, EntityRecordMap[K]>();
      const changedRows = new Set<string>();
      for (const version of versions) {
        // A reply or a pull that left the server before the share ended brings nothing back of it.
        const outcome = inWorkspaces(ended, [version, stored.get(version.id)])
          ? { row: rows.get(version.id) ? null : undefined }
          : decide(version, rows.get(version.id), stored.get(version.id));
        if (outcome.store) {
          const record = wellFormedRecord(outcome.store);
          toStore.set(version.id, record);
          stored.set(version.id, record);
        }
        if (outcome.row !== undefined) {
          const key = `${entity}:${version.id}`;
          const next = outcome.row;
          rows.set(version.id, next ? { key, entity, ...next, record: wellFormedRecord(next.record) } : undefined);
          changedRows.add(version.id);
          marks.forget(key);
        }
      }
      // A version the table holds already as it is (this device's own push coming back, a pull
      // of what it wrote) is not written again: no history step, no put.
      const records = [...toStore.values()].filter((record) => !sameVersion(before.get(record.id), record));
      const puts = new Map<string, PendingRow>();
      const deletes: string[] = [];
      for (const id of changedRows) {
        const row = rows.get(id);
        if (row) puts.set(row.key, row as PendingRow);
        else deletes.push(`${entity}:${id}`);
      }
      // The next chunk's rows are taken as the filing left them (a chunk holds each key once,
      // so only a version the server returned for a record outside the pushed chunk can meet one).
      const filed = (row: PendingRow | undefined, i: number) => {
        const key = takeNext[i];
        const id = key.startsWith(`${entity}:`) ? key.slice(entity.length + 1) : null;
        return id !== null && changedRows.has(id) ? (rows.get(id) as PendingRow | undefined) : row;
      };
      const taken = takenRows(nextList.map(filed), marks);
      // The writes all at once (the history step's reads are the ones above); the queue's puts
      // only after its deletes, which may clear a whole range.
      const queue = async () => {
        const rowPuts = await deleteRows(db, deletes, filedRows.range, puts, queued);
        if (rowPuts.length > 0) await db.pending.bulkPut(rowPuts);
      };
      await Promise.all([
        records.length > 0 &&
          writeSnapshots(db, table as Table<never, string>, entity, records, {
            stored: records.map((record) => before.get(record.id) as never),
          }),
        records.length > 0 && table.bulkPut(records),
        queue(),
        marks.save(db),
      ]);
      return taken;
    });
  }

  async clearPendingIfUnchanged<K extends EntityKind>(entity: K, sent: readonly EntityRecordMap[K][]) {
    if (sent.length === 0) return [];
    const db = this.db;
    return db.transaction('rw', db.pending, db.meta, async () => {
      const keys = sent.map((record) => `${entity}:${record.id}`);
      const [rows, marks] = await Promise.all([db.pending.bulkGet(keys), PushMarks.read(db)]);
      const done = sent.filter((record, i) => rows[i] !== undefined && sameVersion(rows[i]!.record, record));
      const doneKeys = done.map((record) => `${entity}:${record.id}`);
      for (const key of doneKeys) marks.forget(key);
      if (done.length > 0) await Promise.all([db.pending.bulkDelete(doneKeys), marks.save(db)]);
      return done.map((record) => record.id);
    });
  }
  async clearPending(entity: EntityKind, ids: readonly string[]) {
    if (ids.length === 0) return;
    const db = this.db;
    const keys = ids.map((id) => `${entity}:${id}`);
    await db.transaction('rw', db.pending, db.meta, async () => {
      const marks = await PushMarks.read(db);
      for (const key of keys) marks.forget(key);
      await Promise.all([db.pending.bulkDelete(keys), marks.save(db)]);
    });
  }

  async getMeta<T = unknown>(key: string): Promise<T | null> {
    const row = await this.db.meta.get(key);
    if (!row || row.value === undefined || row.value === null) return null;
    return row.value as T;
  }
  async setMeta(key: string, value: unknown) {
    await this.db.meta.put({ key, value });
  }

  listSnapshots(filter?: SnapshotFilter | null) {
    return listSnapshots(this.db, filter);
  }
  restoreSnapshot(id: number | string) {
    return restoreSnapshot(this.db, id);
  }
  deleteSnapshot(id: number | string) {
    return deleteSnapshot(this.db, id);
  }

  async getClassConfig() {
    return (await this.db.classConfig.orderBy(':id').first()) ?? null;
  }
  async putClassConfig(config: ClassConfigRecord) {
    const db = this.db;
    // One transaction, so no reader ever sees the table empty between the two steps.
    await db.transaction('rw', db.classConfig, async () => {
      await db.classConfig.clear();
      await db.classConfig.put(config);
    });
  }

  async putSubAccount(workspace: WorkspaceRecord) {
    await this.db.subAccounts.put(workspace);
  }
  async putSubAccounts(list: readonly WorkspaceRecord[]) {
    if (list.length === 0) return;
    await this.db.subAccounts.bulkPut(list as WorkspaceRecord[]);
  }
  allSubAccounts() {
    return this.db.subAccounts.toArray();
  }
  async clearSubAccounts() {
    await this.db.subAccounts.clear();
  }

  async getAnnImage(anniversaryId: string) {
    const row = await this.db.annImages.get(anniversaryId);
    return row ? row.dataUrl : null;
  }
  async putAnnImage(anniversaryId: string, dataUrl: string) {
    await this.db.annImages.put({ id: anniversaryId, dataUrl });
  }
  async deleteAnnImage(anniversaryId: string) {
    await this.db.annImages.delete(anniversaryId);
  }

  async clearAll() {
    forgetEndedWorkspaces();
    const db = this.db;
    await Promise.all(TABLE_NAMES.map((name) => db.table(name).clear()));
  }
}

let repository: LocalRepository | null = null;
onDatabaseDropped(() => {
  repository = null;
  forgetEndedWorkspaces();
});

/** The one repository of the page. */
export function getRepository(): LocalRepository {
  if (!repository) repository = new DexieRepository();
  return repository;
}
