// The sync engine: makes local changes durable, queues them, and exchanges them with
// the sync server by push (with a per-field three-way merge of what comes back) and pull.
import { create } from 'zustand';
import { errorStatus } from '../api/errors';
import { EndedWorkspaceError } from '../db/endedWorkspaces';
import { normalizeKind } from '../db/normalize';
import { getRepository, hasRecordId, MISSING_ID_MESSAGE, type EditOutcome, type EditQuestion, type GroupWritten, type LocalEdit } from '../db/repository';
import { ENTITY_KINDS, isTombstone, stampAfter, updatedAtOf, type EntityKind, type EntityRecordMap, type PendingRow } from '../db/types';
import { useAuthStore } from '../stores/authStore';
import { conflictSummary } from './conflicts';
import {
  changedSince,
  MERGE_BY_KIND,
  isDeletionConflict,
  SYNC_FIELDS,
  sameSyncContent,
  serverTouched,
  syncValuesEqual,
  type FieldConflict,
  type MergeRecord,
  type MergeResult,
} from './merge';
import {
  emptyLists,
  MalformedReplyError,
  pullChanges,
  pushChanges,
  wireKey,
  type ServerChanges,
  type SyncBases,
  type SyncPushReply,
  type SyncLists,
  type SyncTouched,
  type ListStamps,
} from './protocol';
import { leftOutNotice, leftOutReason, type LeftOutRecord } from './leftOut';
import { piecesBySize, PUSH_BODY_BYTES, pushBytes } from './pushChunks';
import { pushesWatched, reportPushed } from './pushWatch';
import { applyEditsToStore, applyToStore, filedUnshown, replaceInStore, showConflict, sweepFromStore } from './registry';

export const SYNC_DEBOUNCE_MS = 3_000;
export const RETRY_BASE_MS = 5_000;
export const RETRY_MAX_MS = 60_000;
export const PUSH_CHUNK_SIZE = 500;
/** How many records of a bulk action one transaction stores and queues. */
export const BULK_BATCH_SIZE = 500;
export const SYNC_FORBIDDEN_REASON = '请先验证邮箱或处理设备限制后再同步';

type EnqueueAction<K extends EntityKind> = (record: EntityRecordMap[K], base?: EntityRecordMap[K] | null) => Promise<void>;

/** A local edit of a bulk action: the new version and the one it replaces (none for a new record). */
export interface BulkEdit {
  record: MergeRecord;
  base?: MergeRecord | null;
}

export interface SyncState {
  lastSyncAt: number;
  /** The stamps of the lists kept outside the sync as the last pull named them; null before one. */
  listStamps: ListStamps | null;
  syncing: boolean;
  /** The sync banner's text: why syncs are refused, or which record the server would not store. */
  syncReason: string | null;

  sync(): Promise<void>;
  push(): Promise<void>;
  pull(): Promise<void>;
  enqueueTask: EnqueueAction<'task'>;
  enqueueAnn: EnqueueAction<'anniversary'>;
  enqueueReminder: EnqueueAction<'reminder'>;
  enqueueNote: EnqueueAction<'note'>;
  enqueueClass: EnqueueAction<'class'>;
  enqueueHabit: EnqueueAction<'habit'>;
  enqueueFocus: EnqueueAction<'focus'>;
  /**
   * Runs the enqueue action of `entity`, as the store holds it when called: the one way the
   * record stores, the conflict list, the import and a restore queue a single change.
   */
  enqueueEntity(entity: EntityKind, record: MergeRecord, base?: MergeRecord | null): Promise<void>;
  /**
   * An edit made from the copy of record `id` as stored when it is written, in the write that
   * stores and queues it: `make` sees that copy and returns the version to write (stamped by
   * `make`), or null for none. Whatever is filed before the write is seen by `make`; whatever is
   * filed after it meets the queued version. An answer to a conflict goes this way.
   */
  enqueueOnStored(entity: EntityKind, id: string, make: (stored: MergeRecord | undefined) => MergeRecord | null): Promise<void>;
  /**
   * An edit made in an editor from the version it opened: `record` is that version with the
   * user's changes. Merged onto the copy stored when it is written (see `EditFromOpened`): the
   * fields the user changed go where that copy has not changed them; a field both changed is put
   * to the user as a conflict; nothing is written where nothing of the edit is kept. Resolves,
   * once written and any question put, with the outcome: the copy stored then and the question.
   */
  enqueueFromOpened(entity: EntityKind, record: MergeRecord, opened: MergeRecord): Promise<EditOutcome<MergeRecord>>;
  /**
   * Many edits of one kind (a bulk action, an import): stored and queued in batches of
   * `BULK_BATCH_SIZE`, one transaction and one store update each, in order. A failed batch
   * writes nothing and stops the run; the batches before it stay written and queued.
   */
  enqueueMany(entity: EntityKind, edits: readonly BulkEdit[]): Promise<void>;
  /**
   * Records the server left out under their ids for good (another account holds those ids),
   * stored once more under the new ids given: queued as new records, and the copies under the
   * old ids dropped from this device without a queue row (the server holds none for this account).
   */
  moveLeftOut(entity: EntityKind, moves: ReadonlyArray<{ record: MergeRecord; id: string }>): Promise<void>;
  restoreFromSnapshot(entity: string, record: MergeRecord): Promise<void>;
  applyRestoredFromServer(entity: string, record: MergeRecord): Promise<void>;
  resetSession(): void;
}

/** Entity names from history rows and server restores; anything unknown is a reminder. */
export function entityKindOf(entity: string): EntityKind {
  return (ENTITY_KINDS as readonly string[]).includes(entity) ? (entity as EntityKind) : 'reminder';
}

// ---- engine values (one each for the page) ----

let changeTimer: ReturnType<typeof setTimeout> | null = null;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let backoffMs = RETRY_BASE_MS;
let onlineInstalled = false;
/** Whose data the local tables and stores hold; sync runs only for that user. */
let hydratedUserId: string | null = null;
let runCounter = 0;
/** A sync was asked for while one ran: one more starts as soon as it ends. */
let askedWhileRunning = false;
/** The push or pull under way (of a sync or asked for alone); the next one waits for it. */
let exchange: Promise<unknown> = Promise.resolve();
/** Bulk runs still queueing, and whether the change timer fired during one. */
let bulkRuns = 0;
let syncAfterBulk = false;
/**
 * The stamp of the newest local edit handed over for each record (`entity:id`), taken when the
 * edit is handed over, which is when its store shows it. A push result settled from an older
 * version must not replace that edit on screen: the edit's own write queues it on top.
 */
const localEdits = new Map<string, number>();
/** The records the banner names as left out, and its text, while it names them. */
let leftOutShown: { records: LeftOutRecord[]; ownWorkspaces: ReadonlySet<string>; text: string } | null = null;

class SessionChangedError extends Error {
  constructor() {
    super('session changed during sync');
  }
}

function repo() {
  return getRepository();
}

/** The user a sync may run for: logged in, and the one whose data is hydrated. */
function syncOwner(): string | null {
  const { accessToken, userId } = useAuthStore.getState();
  if (!accessToken || !userId || userId !== hydratedUserId) return null;
  return userId;
}

function assertOwner(owner: string): void {
  if (syncOwner() !== owner) throw new SessionChangedError();
}

async function putOne(entity: EntityKind, record: MergeRecord): Promise<void> {
  await repo().putRecords(entity, [record as unknown as EntityRecordMap[EntityKind]]);
}

// ---- timers ----

export function scheduleSync(): void {
  if (changeTimer !== null || !syncOwner()) return;
  changeTimer = setTimeout(() => {
    changeTimer = null;
    // A bulk action still queueing would have its first batches pushed while the rest wait
    // for the next sync: the sync follows the bulk run instead.
    if (bulkRuns > 0) syncAfterBulk = true;
    else useSyncStore.getState().sync().catch(() => {});
  }, SYNC_DEBOUNCE_MS);
}

function scheduleRetry(): void {
  if (retryTimer !== null || !syncOwner()) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    useSyncStore.getState().sync().catch(() => {});
  }, backoffMs);
}

function growBackoff(): void {
  backoffMs = Math.min(backoffMs * 2, RETRY_MAX_MS);
}

function resetBackoff(): void {
  backoffMs = RETRY_BASE_MS;
}

/** Stops both timers: nothing queued may be sent once the session that queued it is gone. */
export function cancelSyncTimers(): void {
  if (changeTimer !== null) clearTimeout(changeTimer);
  if (retryTimer !== null) clearTimeout(retryTimer);
  changeTimer = null;
  retryTimer = null;
}

/** Installs (once) the listener that syncs at once when the connection comes back. */
export function ensureSnapshotSubscription(): void {
  if (onlineInstalled) return;
  onlineInstalled = true;
  if (typeof window === 'undefined') return;
  window.addEventListener('online', () => {
    resetBackoff();
    useSyncStore.getState().sync().catch(() => {});
  });
}

/** The current back-off delay; for tests and diagnostics. */
export function currentBackoffMs(): number {
  return backoffMs;
}

/** Forgets every engine value; for tests only. */
export function resetEngineForTests(): void {
  cancelSyncTimers();
  backoffMs = RETRY_BASE_MS;
  hydratedUserId = null;
  exchange = Promise.resolve();
  lane = Promise.resolve();
  openBatch = null;
  bulkRuns = 0;
  syncAfterBulk = false;
  askedWhileRunning = false;
  refusedPushes = 0;
  refusedNotice = null;
  leftOutShown = null;
  localEdits.clear();
  useSyncStore.setState({ lastSyncAt: 0, listStamps: null, syncing: false, syncReason: null });
}

/**
 * Tells the engine whose data the local tables and stores now hold (the start-up load calls
 * this); sync runs only while that user is logged in.
 */
export function markHydrated(userId: string): void {
  hydratedUserId = userId;
}

// ---- enqueue ----

function noteLocalEdits(entity: EntityKind, records: readonly MergeRecord[]): void {
  for (const record of records) localEdits.set(`${entity}:${record.id}`, updatedAtOf(record));
}

// ---- group commit ----
//
// Local edits are written by one lane, one transaction at a time. An edit joins the open batch:
// every edit handed over in the same tick, and every one handed over while the transaction before
// is committing, goes into one transaction with its queue row and history. Each caller's promise
// settles when that transaction has committed (or failed: then every caller of the batch is
// rejected and none of its writes stays). A bulk run's batches take their turn in the same lane,
// so edits are written in the order they were handed over.

interface WaitingEdit {
  entity: EntityKind;
  edit: LocalEdit<EntityKind>;
  /** Settles the caller's promise with the edit's outcome (none but for an edit from an opened version). */
  resolve(outcome: EditOutcome<MergeRecord> | undefined): void;
  reject(error: unknown): void;
}

/** Whether the edit was made from the version an editor opened: merged onto the stored copy, or asked. */
const fromOpened = (edit: LocalEdit<EntityKind>) => 'opened' in edit;

/** The commit in the lane last; the next one starts when it is over. */
let lane: Promise<unknown> = Promise.resolve();
/** The batch still taking edits: its commit is in the lane but has not started. */
let openBatch: WaitingEdit[] | null = null;

function inLane<T>(work: () => Promise<T>): Promise<T> {
  const run = lane.then(work, work);
  lane = run.catch(() => {});
  return run;
}

/** Closes the open batch: what is handed over from now on is written after `work`. */
function afterEditsSoFar<T>(work: () => Promise<T>): Promise<T> {
  openBatch = null;
  return inLane(work);
}

async function commitBatch(batch: WaitingEdit[]): Promise<void> {
  if (openBatch === batch) openBatch = null;
  let written: GroupWritten[];
  try {
    written = await repo().saveEditGroups(batch.map(({ entity, edit }) => ({ entity, edits: [edit] })));
    const stored = written.map((group) => group.stored);
    // Asked once written: a question is about what the record holds now.
    batch.forEach(({ entity }, i) => {
      for (const { question } of written[i].outcomes) if (question) askAboutEdit(entity, question);
    });
    // An edit from an opened version is shown once stored (as merged, if at all), and only then
    // stands against a push result settled from an older version.
    batch.forEach(({ entity, edit }, i) => {
      if (fromOpened(edit)) noteLocalEdits(entity, stored[i] as unknown as MergeRecord[]);
    });
    // What was stored is shown (the edit itself, or the edit on top of a server version filed
    // while it was on its way), one store change per kind.
    const shown = new Map<EntityKind, Map<string, MergeRecord>>();
    batch.forEach(({ entity }, i) => {
      const byId = shown.get(entity) ?? new Map<string, MergeRecord>();
      shown.set(entity, byId);
      for (const record of stored[i] as unknown as MergeRecord[]) byId.set(record.id, record);
    });
    for (const [entity, byId] of shown) applyEditsToStore(entity, [...byId.values()]);
    scheduleSync();
  } catch (error) {
    for (const edit of batch) edit.reject(error);
    return;
  }
  batch.forEach((edit, i) => {
    const { refused, outcomes } = written[i];
    if (refused.length === 0) edit.resolve(outcomes[0] as EditOutcome<MergeRecord> | undefined);
    else edit.reject(refusedWrite(edit.entity, refused));
  });
}

/** A write refused as its workspace's share ended: what its caller showed of it goes; the error tells the caller. */
function refusedWrite(entity: EntityKind, refused: readonly unknown[]): EndedWorkspaceError {
  sweepFromStore(entity, refused);
  return new EndedWorkspaceError(entity, refused);
}

function enqueue(entity: EntityKind, record: MergeRecord, base?: MergeRecord | null): Promise<void> {
  if (!hasRecordId(record)) return Promise.reject(new Error(MISSING_ID_MESSAGE));
  noteLocalEdits(entity, [record]);
  return joinBatch(entity, { record, base: base ?? null } as unknown as LocalEdit<EntityKind>).then(() => undefined);
}

async function enqueueFromOpened(entity: EntityKind, record: MergeRecord, opened: MergeRecord): Promise<EditOutcome<MergeRecord>> {
  if (!hasRecordId(record)) throw new Error(MISSING_ID_MESSAGE);
  return (await joinBatch(entity, { record, opened } as unknown as LocalEdit<EntityKind>))!;
}

function enqueueOnStored(entity: EntityKind, id: string, make: (stored: MergeRecord | undefined) => MergeRecord | null): Promise<void> {
  if (!hasRecordId({ id })) return Promise.reject(new Error(MISSING_ID_MESSAGE));
  const edit = {
    id,
    make(stored: MergeRecord | undefined) {
      const record = make(stored);
      if (record) noteLocalEdits(entity, [record]);
      return record;
    },
  } as unknown as LocalEdit<EntityKind>;
  // In a batch of its own, after every edit handed over before it: those are stored and shown,
  // and the conflict list has heard of them, when `make` runs (an answer never writes back a
  // value older than one of them).
  openBatch = null;
  return joinBatch(entity, edit).then(() => undefined);
}

function joinBatch(entity: EntityKind, edit: LocalEdit<EntityKind>): Promise<EditOutcome<MergeRecord> | undefined> {
  return new Promise((resolve, reject) => {
    let batch = openBatch;
    if (!batch) {
      const opened: WaitingEdit[] = [];
      batch = openBatch = opened;
      void inLane(() => commitBatch(opened));
    }
    batch.push({ entity, edit, resolve, reject });
  });
}

async function enqueueMany(entity: EntityKind, edits: readonly BulkEdit[]): Promise<void> {
  noteLocalEdits(entity, edits.map((edit) => edit.record));
  bulkRuns++;
  let written = false;
  // Records of a workspace whose share ended are refused one by one: the others are written.
  const refused: unknown[] = [];
  try {
    for (let start = 0; start < edits.length; start += BULK_BATCH_SIZE) {
      const batch = edits.slice(start, start + BULK_BATCH_SIZE);
      const stored = await afterEditsSoFar(() =>
        repo().saveEdits(
          entity,
          batch.map((edit) => ({
            record: edit.record as unknown as EntityRecordMap[EntityKind],
            base: (edit.base ?? null) as unknown as EntityRecordMap[EntityKind] | null,
          })),
        ),
      ).catch((error: unknown) => {
        if (!(error instanceof EndedWorkspaceError)) throw error;
        refused.push(...error.refused);
        return error.stored as EntityRecordMap[EntityKind][];
      });
      written ||= stored.length > 0;
      applyEditsToStore(entity, stored);
    }
    if (refused.length > 0) throw refusedWrite(entity, refused);
  } finally {
    bulkRuns--;
    if (written) scheduleSync();
    if (bulkRuns === 0 && syncAfterBulk) {
      syncAfterBulk = false;
      useSyncStore.getState().sync().catch(() => {});
    }
  }
}

/** Runs a push or pull once the one under way is over, so no two ever overlap. */
function exclusively(work: () => Promise<void>): Promise<void> {
  const run = exchange.then(work, work);
  exchange = run.catch(() => {});
  return run;
}

// ---- push ----

function pushConflict(
  entity: EntityKind,
  theirs: MergeRecord,
  ours: MergeRecord,
  merged: MergeRecord,
  base: MergeRecord | null,
  fields: FieldConflict[],
): void {
  showConflict({
    id: `${entity}:${theirs.id}`,
    entity,
    recordId: theirs.id,
    summary: conflictSummary(entity, theirs),
    ours,
    theirs,
    merged,
    base,
    fields,
  });
}

/** The fields an edit from an opened version and the stored copy both changed, as the push's conflicts are asked. */
function askAboutEdit(entity: EntityKind, question: EditQuestion): void {
  const versions = question as unknown as Record<'stored' | 'ours' | 'merged' | 'opened', MergeRecord>;
  pushConflict(entity, versions.stored, versions.ours, versions.merged, versions.opened, question.fields);
}

/**
 * The queue row with each version it holds as its kind's schema hands it out, so the merge and
 * the question it may raise read no raw value (a row queued by an older page may hold any).
 */
function soundRow(entity: EntityKind, row: PendingRow): PendingRow {
  const sound = <T,>(record: T) => normalizeKind(entity, record) as T;
  const sent = row.sent && { sent: row.sent.map(sound) };
  return { ...row, record: sound(row.record), base: row.base && sound(row.base), ...sent };
}

function isRecord(value: unknown): value is MergeRecord {
  return !!value && typeof value === 'object' && typeof (value as MergeRecord).id === 'string';
}

/**
 * The merge of a queued record with the server's version, from the newest version the local
 * edits and the server's version share: this device's own newest version the server stored
 * (`own`, the stamp the server reports, found among the pushed versions), else the row's base.
 * Where the server's version is that shared one, and no other device changed a field of it
 * and back since (`changes`, what the server says changed), every local edit stands.
 */
function mergeQueued(
  entity: EntityKind,
  row: PendingRow,
  theirs: MergeRecord,
  own: number | undefined,
  changes: ServerChanges | undefined,
): MergeResult & { base: MergeRecord | null; untold: string[] } {
  const ours = row.record as unknown as MergeRecord;
  const sent = (row.sent ?? []) as unknown as MergeRecord[];
  // By the stamp the server names; a server that names none may still hold one of them as it is.
  const newestFirst = [...sent].reverse();
  const stored =
    own === undefined
      ? newestFirst.find((version) => sameSyncContent(entity, version, theirs))
      : newestFirst.find((version) => updatedAtOf(version) === own);
  const sinceStored = stored ? row.sentTouched?.[sent.indexOf(stored)] : undefined;
  const base = stored ?? ((row.base ?? null) as unknown as MergeRecord | null);
  const theirsTouched = serverTouched(entity, changes, base);
  // Fields set back count against the version merged from: the row's base, or the pushed
  // version, where the row knows what the edits touched since it was pushed.
  const oursTouched = stored ? (sinceStored ? new Set(sinceStored) : undefined) : new Set(row.touched ?? []);
  let result: MergeResult;
  if (base && sameSyncContent(entity, base, theirs) && !theirsTouched?.size) {
    const same = sameSyncContent(entity, ours, theirs);
    result = { merged: same ? theirs : ours, conflicts: [], changed: !same };
  } else {
    result = MERGE_BY_KIND[entity](base, ours, theirs, { ours: oursTouched, theirs: theirsTouched });
  }
  // A result equal to the server's version still has news for it where the edits set a field
  // back that the server does not list: pushed again on top of that version, the touch is
  // stored with it, and an older edit of the field still on its way from another device meets
  // it as a conflict instead of silently taking the field.
  const untold = untoldTouches(entity, ours, result, oursTouched, theirsTouched);
  if (!result.changed && untold.length > 0) result = { ...result, changed: true };
  return { ...result, base, untold };
}

/**
 * The fields the edits touched since the version merged from whose value the merge kept, and of
 * which the server lists no change. Those it lists are in its version already (this device's
 * decision traced, or the same one of another device); the edits' other changes differ from it.
 */
function untoldTouches(
  entity: EntityKind,
  ours: MergeRecord,
  result: MergeResult,
  oursTouched: ReadonlySet<string> | undefined,
  theirsTouched: ReadonlySet<string> | undefined,
): string[] {
  if (isDeletionConflict(result.conflicts)) return [];
  const merged = result.merged;
  const kept = (field: string) =>
    field === 'deleted_at' ? isTombstone(merged) === isTombstone(ours) : syncValuesEqual(merged[field], ours[field]);
  return [...(oursTouched ?? [])].filter(
    (field) =>
      (field === 'deleted_at' || SYNC_FIELDS[entity].includes(field)) &&
      !theirsTouched?.has(field) &&
      !result.conflicts.some((conflict) => conflict.field === field) &&
      kept(field),
  );
}

/**
 * Files the versions the server returned for a push. Each is merged with the record's queue
 * row as it is when the result is written (edits made while the push was in flight
 * included): where the local side keeps a change the server lacks, the result is stored and
 * queued on top of the server's version; else the server's version replaces the local one and
 * the row goes.
 */
async function settlePushed(
  entity: EntityKind,
  returned: MergeRecord[],
  sent: MergeRecord[],
  own: ReadonlyMap<string, number>,
  changes: ReadonlyMap<string, ServerChanges>,
  codes: ReadonlyMap<string, string>,
  leftOutSoFar: LeftOutRecord[],
  takeNext: readonly string[] = [],
): Promise<PendingRow[]> {
  /** Each server version to show, with the stamp of the local version it settles. */
  const replaced: Array<{ version: MergeRecord; settles: number }> = [];
  const kept: MergeRecord[] = [];
  const conflicts: Array<() => void> = [];
  const versions = returned.filter(isRecord);
  const taken = await repo().applyServerVersions(entity, versions as never[], (version, pending, stored) => {
    const theirs = version as unknown as MergeRecord;
    if (!pending) {
      if (stored && updatedAtOf(stored) > updatedAtOf(theirs)) return {};
      replaced.push({ version: theirs, settles: stored ? updatedAtOf(stored) : 0 });
      return { store: version };
    }
    const row = soundRow(entity, pending as unknown as PendingRow);
    const ours = row.record as unknown as MergeRecord;
    const result = mergeQueued(entity, row, theirs, own.get(theirs.id), changes.get(theirs.id));
    if (result.conflicts.length > 0) {
      conflicts.push(() => pushConflict(entity, theirs, ours, result.merged, result.base, result.conflicts));
    }
    if (!result.changed) {
      replaced.push({ version: theirs, settles: updatedAtOf(ours) });
      return { store: version, row: null };
    }
    // Stamped newer than both sides, so every store and device takes it over either.
    const next: MergeRecord = {
      ...result.merged,
      updated_at: Math.max(Date.now(), stampAfter(updatedAtOf(ours), updatedAtOf(theirs))),
    };
    kept.push(next);
    // The next push names what differs from the server's version, and the touches it does not hold.
    const touched = [...new Set([...changedSince(theirs, next), ...result.untold])];
    return { store: next as never, row: { record: next as never, base: version, touched } };
  }, takeNext);
  // The row of each answered record was settled with its version above; only the rows of
  // records the server did not answer go when they still hold what was sent. The server stores
  // none of those: the user hears of every one the push left out, whatever its kind or chunk.
  const answered = new Set(versions.map((version) => version.id));
  const leftOut = sent.filter((record) => !answered.has(record.id)).map((record) => ({ entity, record, code: codes.get(record.id) }));
  const dropped = new Set(await repo().clearPendingIfUnchanged(entity, leftOut.map(({ record }) => record) as never[]));
  const forgotten = leftOut.filter(({ record }) => dropped.has(record.id));
  const told = forgotten.length > 0 || (leftOut.length > 0 && pushesWatched());
  const ownWorkspaces = told ? new Set((await repo().allSubAccounts().catch(() => [])).map((workspace) => workspace.id)) : new Set<string>();
  if (forgotten.length > 0) {
    leftOutSoFar.push(...forgotten);
    leftOutShown = { records: leftOutSoFar, ownWorkspaces, text: leftOutNotice(leftOutSoFar, ownWorkspaces) };
    useSyncStore.setState({ syncReason: leftOutShown.text });
  }
  if (pushesWatched()) {
    reportPushed(entity, [...answered], leftOut.map((left) => ({ id: left.record.id, reason: leftOutReason(left, ownWorkspaces), code: left.code })));
  }
  // The server's version is what the page shows from now on, also where the local copy
  // carries a later stamp (the server kept its own after a conflict); but not over a local edit
  // handed over after the version it settles (one made while the result was filed): that
  // edit's own write stores and queues it on top of the server's version.
  const onScreen = settledOnScreen(entity, replaced);
  filedUnshown(entity, replaced.map(({ version }) => version).filter((version) => !onScreen.includes(version)));
  replaceInStore(entity, onScreen);
  applyToStore(entity, kept);
  for (const show of conflicts) show();
  if (kept.length > 0) scheduleSync();
  return taken;
}

/** The versions that may replace what the store shows; forgets the local edits they settle. */
function settledOnScreen(entity: EntityKind, replaced: ReadonlyArray<{ version: MergeRecord; settles: number }>): MergeRecord[] {
  const shown: MergeRecord[] = [];
  for (const { version, settles } of replaced) {
    const key = `${entity}:${version.id}`;
    const local = localEdits.get(key);
    if (local !== undefined && local > settles) continue;
    localEdits.delete(key);
    shown.push(version);
  }
  return shown;
}

/**
 * Files a chunk's reply, kind by kind, and takes the next chunk's rows (`takeNext`) for the push
 * in the transaction that files the last kind the server answered: one transaction fewer per chunk.
 */
async function settleChunk(reply: SyncPushReply, batch: SyncLists, takeNext: readonly string[], leftOut: LeftOutRecord[]): Promise<PendingRow[]> {
  const last = ENTITY_KINDS.filter((entity) => reply[wireKey(entity)].some(isRecord)).pop();
  let taken: PendingRow[] | null = null;
  for (const entity of ENTITY_KINDS) {
    const wire = wireKey(entity);
    const rows = await settlePushed(
      entity,
      reply[wire],
      batch[wire],
      reply.yours[wire] ?? new Map(),
      reply.changed[wire] ?? new Map(),
      reply.leftOut[wire] ?? new Map(),
      leftOut,
      entity === last ? takeNext : [],
    );
    if (entity === last) taken = rows;
  }
  return taken ?? (await takeForPush(takeNext));
}

function takeForPush(keys: readonly string[]): Promise<PendingRow[]> {
  return keys.length > 0 ? repo().takeForPush(keys) : Promise.resolve([]);
}

/**
 * A push the server refused with a reply (not a lost connection, not a refusal of the session or
 * the device): the rest of the queue and the pull go on without it; its rows stay queued.
 */
function isRefusedPush(error: unknown): boolean {
  if (error instanceof MalformedReplyError) return true;
  const status = errorStatus(error);
  return status >= 400 && status !== 401 && status !== 403;
}

/** The banner's text for pushes the server keeps refusing. */
export function pushRefusedNotice(error: unknown): string {
  const status = errorStatus(error);
  const why =
    status === 413 ? '上传的数据超过服务器的限制' : status > 0 ? `服务器拒绝了上传（错误 ${status}）` : '服务器的回复无法读取';
  return `同步失败：${why}，部分修改尚未同步到云端，将稍后自动重试`;
}

/** Syncs in a row whose push the server refused in part; the banner tells from this many on. */
export const REFUSED_PUSHES_BEFORE_NOTICE = 3;
let refusedPushes = 0;
/** The banner's text set for them, while shown. */
let refusedNotice: string | null = null;

/** Rows too large for any push body: left out here as the server would leave them out. */
async function leaveOutTooLarge(rows: readonly PendingRow[], leftOut: LeftOutRecord[]): Promise<void> {
  for (const entity of ENTITY_KINDS) {
    const sent = rows.filter((row) => row.entity === entity).map((row) => row.record as unknown as MergeRecord);
    if (sent.length === 0) continue;
    const codes = new Map(sent.map((record) => [record.id, 'too_large']));
    await settlePushed(entity, [], sent, new Map(), new Map(), codes, leftOut);
  }
}

/** One request's worth of rows pushed, its reply filed, and the rows of `takeNext` taken. */
async function pushPiece(owner: string, rows: readonly PendingRow[], takeNext: readonly string[], leftOut: LeftOutRecord[]): Promise<PendingRow[]> {
  const batch: SyncLists = emptyLists();
  const bases: SyncBases = {};
  const touched: SyncTouched = {};
  for (const row of rows) {
    const wire = wireKey(row.entity);
    batch[wire].push(row.record as unknown as MergeRecord);
    // The stamp names the server's version; 0 for a record the server never sent.
    (bases[wire] ??= new Map()).set(row.record.id, row.base ? updatedAtOf(row.base) : 0);
    if (row.touched?.length) (touched[wire] ??= new Map()).set(row.record.id, row.touched);
  }
  assertOwner(owner);
  const reply = await pushChanges(batch, bases, touched);
  assertOwner(owner);
  return settleChunk(reply, batch, takeNext, leftOut);
}

/**
 * Pushes the queue in chunks of `PUSH_CHUNK_SIZE` rows, each sent in pieces of at most
 * `PUSH_BODY_BYTES`. A piece the server refuses leaves its rows queued and the rest goes on;
 * resolves with the first such refusal (null when none). A lost connection ends the push.
 */
async function runPush(owner: string): Promise<unknown> {
  const first = await repo().takeFirstForPush(PUSH_CHUNK_SIZE);
  const keys = first.keys;
  let chunk = first.rows;
  /** What the server left out so far in this push, of every kind and chunk. */
  const leftOut: LeftOutRecord[] = [];
  let refused: unknown = null;
  for (let start = 0; start < keys.length; start += PUSH_CHUNK_SIZE) {
    const next = keys.slice(start + PUSH_CHUNK_SIZE, start + 2 * PUSH_CHUNK_SIZE);
    const { pieces, tooLarge } = piecesBySize(chunk, pushBytes, PUSH_BODY_BYTES);
    if (tooLarge.length > 0) await leaveOutTooLarge(tooLarge, leftOut);
    // The last piece's filing takes the next chunk's rows; else they are taken on their own.
    let taken: PendingRow[] | null = null;
    for (const [i, piece] of pieces.entries()) {
      const last = i === pieces.length - 1;
      try {
        const rows = await pushPiece(owner, piece, last ? next : [], leftOut);
        if (last) taken = rows;
      } catch (error) {
        if (!isRefusedPush(error)) throw error;
        refused ??= error;
      }
    }
    chunk = taken ?? (await takeForPush(next));
  }
  return refused;
}

// ---- pull ----

async function runPull(owner: string): Promise<void> {
  assertOwner(owner);
  const reply = await pullChanges(useSyncStore.getState().lastSyncAt);
  // Never store one user's records into the tables of the next.
  assertOwner(owner);
  for (const entity of ENTITY_KINDS) {
    const taken: MergeRecord[] = [];
    // A queued record keeps its local edit: its next push is based on an older version than
    // the server's, so the server returns its version to merge with then.
    await repo().applyServerVersions(entity, reply[wireKey(entity)].filter(isRecord) as never[], (version, row, stored) => {
      if (row || (stored && updatedAtOf(stored) > updatedAtOf(version))) return {};
      taken.push(version as unknown as MergeRecord);
      return { store: version };
    });
    applyToStore(entity, taken);
  }
  await repo().setMeta('lastSyncAt', String(reply.server_time));
  useSyncStore.setState({ lastSyncAt: reply.server_time, listStamps: reply.stamps });
}

// ---- the store ----

export const useSyncStore = create<SyncState>()((set, get) => ({
  lastSyncAt: 0,
  listStamps: null,
  syncing: false,
  syncReason: null,

  async sync() {
    if (get().syncing) {
      askedWhileRunning = true;
      return;
    }
    const owner = syncOwner();
    if (!owner) return;
    const run = ++runCounter;
    askedWhileRunning = false;
    // Whether a sync asked for meanwhile follows this one: not once the session or the device
    // may no longer sync.
    let followed = true;
    set({ syncing: true });
    try {
      await exclusively(async () => {
        const refused = await runPush(owner);
        await runPull(owner);
        if (refused) throw refused;
      });
      resetBackoff();
      if (refusedPushes > 0) {
        refusedPushes = 0;
        // The refusals' notice goes with them; another notice stays.
        if (refusedNotice !== null && get().syncReason === refusedNotice) set({ syncReason: null });
        refusedNotice = null;
      }
    } catch (error) {
      // Logged out or switched user meanwhile: nothing to retry for anyone.
      if (error instanceof SessionChangedError || syncOwner() !== owner) {
        followed = false;
        return;
      }
      if (errorStatus(error) === 403) {
        followed = false;
        set({ syncReason: SYNC_FORBIDDEN_REASON });
        return;
      }
      if (isRefusedPush(error) && ++refusedPushes >= REFUSED_PUSHES_BEFORE_NOTICE) {
        refusedNotice = pushRefusedNotice(error);
        set({ syncReason: refusedNotice });
      }
      growBackoff();
      // The sync asked for meanwhile follows at once instead of the back-off.
      if (!askedWhileRunning) scheduleRetry();
      throw error;
    } finally {
      if (run === runCounter) set({ syncing: false });
      // Asked for while this one ran (the connection came back, another device's change was
      // announced, an edit was made): this run may have pushed and pulled before that, so one
      // more runs as soon as it ends.
      if (followed && askedWhileRunning) {
        askedWhileRunning = false;
        queueMicrotask(() => get().sync().catch(() => {}));
      }
    }
  },

  // Asked for alone, a push or pull waits for a sync under way (never two pushes of the
  // same rows at once), and a sync asked for meanwhile waits for it.
  push() {
    return exclusively(async () => {
      const owner = syncOwner();
      const refused = owner ? await runPush(owner) : null;
      if (refused) throw refused;
    });
  },

  pull() {
    return exclusively(async () => {
      const owner = syncOwner();
      if (owner) await runPull(owner);
    });
  },

  enqueueTask: (record, base) => enqueue('task', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueAnn: (record, base) => enqueue('anniversary', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueReminder: (record, base) => enqueue('reminder', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueNote: (record, base) => enqueue('note', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueClass: (record, base) => enqueue('class', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueHabit: (record, base) => enqueue('habit', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueFocus: (record, base) => enqueue('focus', record as unknown as MergeRecord, base as unknown as MergeRecord),

  enqueueMany,
  enqueueOnStored,

  enqueueFromOpened,

  enqueueEntity(entity, record, base) {
    const sync = get();
    const byKind = {
      task: sync.enqueueTask,
      anniversary: sync.enqueueAnn,
      reminder: sync.enqueueReminder,
      note: sync.enqueueNote,
      class: sync.enqueueClass,
      habit: sync.enqueueHabit,
      focus: sync.enqueueFocus,
    } satisfies Record<EntityKind, unknown>;
    const action = byKind[entity] as unknown as (record: MergeRecord, base?: MergeRecord | null) => Promise<void>;
    return base === undefined ? action(record) : action(record, base);
  },

  async moveLeftOut(entity, moves) {
    if (moves.length === 0) return;
    await enqueueMany(entity, moves.map(({ record, id }) => ({ record: { ...record, id } })));
    const deletedAt = Date.now();
    const gone = moves.map(({ record }) => ({ ...record, deleted_at: deletedAt }));
    await repo().putRecords(entity, gone as unknown as EntityRecordMap[EntityKind][]);
    applyToStore(entity, gone);
    // The banner no longer names them as left out: they go under their new ids.
    if (leftOutShown && get().syncReason === leftOutShown.text) {
      const moved = new Set(moves.map(({ record }) => record.id));
      const rest = leftOutShown.records.filter((left) => left.entity !== entity || !moved.has(left.record.id));
      leftOutShown = rest.length > 0 ? { ...leftOutShown, records: rest, text: leftOutNotice(rest, leftOutShown.ownWorkspaces) } : null;
      set({ syncReason: leftOutShown?.text ?? null });
    }
  },

  async restoreFromSnapshot(entity, record) {
    const revived: MergeRecord = { ...record, deleted_at: null, updated_at: Date.now() };
    await get().enqueueEntity(entityKindOf(entity), revived);
  },

  async applyRestoredFromServer(entity, record) {
    const kind = entityKindOf(entity);
    await putOne(kind, record);
    applyToStore(kind, [record]);
  },

  resetSession() {
    cancelSyncTimers();
    hydratedUserId = null;
    localEdits.clear();
    refusedPushes = 0;
    refusedNotice = null;
    leftOutShown = null;
    set({ lastSyncAt: 0, listStamps: null, syncing: false, syncReason: null });
  },
}));

// Whatever ends the session (log out, a refresh the server refused) stops the timers,
// so rows queued under one login are never sent with the next one's token.
useAuthStore.subscribe((state, previous) => {
  if (!state.accessToken || state.userId !== previous.userId) {
    cancelSyncTimers();
    if (state.userId !== hydratedUserId) hydratedUserId = null;
    if (!state.accessToken) hydratedUserId = null;
  }
});
