// The sync engine: makes local changes durable, queues them, and exchanges them with
// the sync server by push (./push: with a per-field three-way merge of what comes back) and pull.
import { create } from 'zustand';
import { errorStatus } from '../api/errors';
import { EndedWorkspaceError, WORKSPACE_KINDS } from '../db/shareState';
import { getRepository, hasRecordId, MISSING_ID_MESSAGE, type EditOutcome, type EditQuestion, type GroupWritten, type LocalEdit } from '../db/repository';
import { ENTITY_KINDS, updatedAtOf, type EntityKind, type EntityRecordMap } from '../db/types';
import { useAuthStore } from '../stores/authStore';
import type { MergeRecord } from './merge';
import { pullChanges, wireKey, type ListStamps } from './protocol';
import { forgetPushState, leftOutAfterMove, noteLocalEdits, pushConflict, runPush, type PushSide } from './push';
import { pullRefusedNotice, pushRefusedNotice, refusedInFront, refusesTheSession } from './refusals';
import { applyEditsToStore, applyToStore, followShares, sweepFromStore } from './registry';

export const SYNC_DEBOUNCE_MS = 3_000;
export const RETRY_BASE_MS = 5_000;
export const RETRY_MAX_MS = 60_000;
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
 * Syncs in a row whose push the server (or something in front of it) refused in part, or whose
 * pull something in front of it refused; the banner tells from this many on.
 */
export const REFUSED_PUSHES_BEFORE_NOTICE = 3;
let refusedPushes = 0;
/** The banner's text set for them, while they last. */
let refusedNotice: string | null = null;
/** The last pull held its cursor: versions it refused wait for a share state brought up to date. */
let shareStateBehind = false;
/** The engine's notice the banner was last given (null for none). */
let noticeShown: string | null = null;

/**
 * Puts the strongest of the engine's notices that stand in the banner: the server's refusal of
 * the sync (it stays until logout), then pushes refused several syncs in a row, then the share
 * state left behind. Each goes when its own cause clears, and the next one down shows then. A
 * text the push put there (records left out) gives way to a refused push only, as before.
 */
function tellNotices(): void {
  const shown = useSyncStore.getState().syncReason;
  if (shown === SYNC_FORBIDDEN_REASON) return;
  const next = refusedNotice ?? (shareStateBehind ? SHARE_STATE_BEHIND_NOTICE : null);
  if (shown === null || shown === noticeShown || (refusedNotice !== null && shown !== refusedNotice)) {
    useSyncStore.setState({ syncReason: next });
    noticeShown = next;
  }
}

/**
 * Counts a sync's refusal (`refusal`: the push's, else the pull's where something in front of the
 * server refused it; null for none). Told from the third in a row; the notice goes with the first
 * sync that meets none, another notice that stands showing then.
 */
function countRefusals(refusal: unknown, pulled: boolean): void {
  if (!refusal) {
    refusedPushes = 0;
    refusedNotice = null;
  } else if (++refusedPushes >= REFUSED_PUSHES_BEFORE_NOTICE) {
    refusedNotice = pulled ? pullRefusedNotice(refusal) : pushRefusedNotice(refusal);
  }
  tellNotices();
}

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

/** What a push for `owner` needs of the engine. */
function pushSide(owner: string): PushSide {
  return {
    assertOwner: () => assertOwner(owner),
    tell: (text) => useSyncStore.setState({ syncReason: text }),
    scheduleSync,
  };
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
  shareStateBehind = false;
  noticeShown = null;
  forgetPushState();
  useSyncStore.setState({ lastSyncAt: 0, listStamps: null, syncing: false, syncReason: null });
}

/**
 * Tells the engine whose data the local tables and stores now hold (the start-up load calls
 * this); sync runs only while that user is logged in.
 */
export function markHydrated(userId: string): void {
  hydratedUserId = userId;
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

/** The fields an edit from an opened version and the stored copy both changed, as the push's conflicts are asked. */
function askAboutEdit(entity: EntityKind, question: EditQuestion): void {
  const versions = question as unknown as Record<'stored' | 'ours' | 'merged' | 'opened', MergeRecord>;
  pushConflict(entity, versions.stored, versions.ours, versions.merged, versions.opened, question.fields);
}

function isRecord(value: unknown): value is MergeRecord {
  return !!value && typeof value === 'object' && typeof (value as MergeRecord).id === 'string';
}

// ---- pull ----

/** The banner's text while a pull holds its cursor for a share state left behind. */
export const SHARE_STATE_BEHIND_NOTICE = '共享状态未能更新，部分记录留待下次同步';

/** A pull filed in part: versions were refused for a share state that could not be brought up to date. */
export class ShareStateBehindError extends Error {
  constructor() {
    super(SHARE_STATE_BEHIND_NOTICE);
    this.name = 'ShareStateBehindError';
  }
}

/** The workspaces the pulled tasks and countdown days are filed under. */
function workspacesCarried(reply: Record<string, unknown>): string[] {
  const ids = WORKSPACE_KINDS.flatMap((kind) => (reply[wireKey(kind)] as unknown[]).map((record) => (record as { sub_account_id?: unknown } | null)?.sub_account_id));
  return [...new Set(ids.filter((id): id is string => typeof id === 'string' && id !== ''))];
}

async function runPull(owner: string): Promise<void> {
  assertOwner(owner);
  const reply = await pullChanges(useSyncStore.getState().lastSyncAt);
  // Never store one user's records into the tables of the next.
  assertOwner(owner);
  // Which workspaces the device may hold is brought up to date for the pull's stamp first: a
  // pull that carries a workspace shared again (accepted on another device or in another tab)
  // is filed, not refused for a share that has ended no more.
  const sharesUpToDate = await followShares(reply.stamps.workspaces, workspacesCarried(reply as never));
  assertOwner(owner);
  let refused = 0;
  for (const entity of ENTITY_KINDS) {
    const taken: MergeRecord[] = [];
    const versions = reply[wireKey(entity)].filter(isRecord);
    let decided = 0;
    // A queued record keeps its local edit: its next push is based on an older version than
    // the server's, so the server returns its version to merge with then.
    await repo().applyServerVersions(entity, versions as never[], (version, row, stored) => {
      decided += 1;
      if (row || (stored && updatedAtOf(stored) > updatedAtOf(version))) return {};
      taken.push(version as unknown as MergeRecord);
      return { store: version };
    });
    // The versions not decided on are of workspaces whose share ended.
    refused += versions.length - decided;
    applyToStore(entity, taken);
  }
  // The cursor never passes versions refused for a share state not brought up to date: the next
  // pull asks for them again. Filed in part or whole, the pull reached the server: the lists kept
  // outside the sync follow its stamps all the same.
  const whole = refused === 0 || sharesUpToDate;
  if (whole) await repo().setMeta('lastSyncAt', String(reply.server_time));
  useSyncStore.setState(whole ? { lastSyncAt: reply.server_time, listStamps: reply.stamps } : { listStamps: reply.stamps });
  shareStateBehind = !whole;
  tellNotices();
  if (!whole) throw new ShareStateBehindError();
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
        const refused = await runPush(pushSide(owner));
        // A refused push never stops the pull: other devices' changes keep arriving while a
        // record waits. Only a refusal of the session ends the sync, and the push throws it.
        const pullError = await runPull(owner).then(
          () => null,
          (error: unknown) => error,
        );
        if (!(pullError instanceof SessionChangedError)) {
          const pullRefused = !refused && refusedInFront(pullError);
          countRefusals(refused ?? (pullRefused ? pullError : null), pullRefused);
        }
        if (pullError) throw pullError;
        if (refused) throw refused;
      });
      resetBackoff();
    } catch (error) {
      // Logged out or switched user meanwhile: nothing to retry for anyone.
      if (error instanceof SessionChangedError || syncOwner() !== owner) {
        followed = false;
        return;
      }
      // The server's own refusal of the account or the device: retrying will not cure it. A 403
      // from something in front of it is retried like any other failure, and told by its status.
      if (errorStatus(error) === 403 && refusesTheSession(error)) {
        followed = false;
        set({ syncReason: SYNC_FORBIDDEN_REASON });
        return;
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
      const refused = owner ? await runPush(pushSide(owner)) : null;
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
    const rest = leftOutAfterMove(entity, new Set(moves.map(({ record }) => record.id)), get().syncReason);
    if (rest !== undefined) set({ syncReason: rest });
    // None named any more: a notice of the engine's that stands shows again.
    if (rest === null) tellNotices();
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
    forgetPushState();
    refusedPushes = 0;
    refusedNotice = null;
    shareStateBehind = false;
    noticeShown = null;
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
