// The sync engine: makes local changes durable, queues them, and exchanges them with
// the sync server by push (with a per-field three-way merge of what comes back) and pull.
import { create } from 'zustand';
import { errorStatus } from '../api/errors';
import { getRepository } from '../db/repository';
import { ENTITY_KINDS, recordKey, updatedAtOf, type EntityKind, type EntityRecordMap, type PendingRow } from '../db/types';
import { hydrate as hydrateLocalData } from '../hydrate/hydrate';
import { useAuthStore } from '../stores/authStore';
import { useConflictStore } from '../stores/conflictStore';
import { conflictSummary } from './conflicts';
import { DELETE_FIELD, MERGE_BY_KIND, syncValuesEqual, type FieldConflict, type MergeRecord } from './merge';
import { emptyLists, pullChanges, pushChanges, wireKey, type SyncLists } from './protocol';
import { applyToStore, replaceInStore } from './registry';

export const SYNC_DEBOUNCE_MS = 3_000;
export const RETRY_BASE_MS = 5_000;
export const RETRY_MAX_MS = 60_000;
export const PUSH_CHUNK_SIZE = 500;
export const SYNC_FORBIDDEN_REASON = '请先验证邮箱或处理设备限制后再同步';

type EnqueueAction<K extends EntityKind> = (record: EntityRecordMap[K], base?: EntityRecordMap[K] | null) => Promise<void>;

export interface SyncState {
  lastSyncAt: number;
  syncing: boolean;
  syncReason: string | null;

  hydrate(userId: string): Promise<void>;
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
  /** The enqueue action of `entity`, for callers that hold a record of any kind. */
  enqueueEntity(entity: EntityKind, record: MergeRecord, base?: MergeRecord | null): Promise<void>;
  restoreFromSnapshot(entity: string, record: MergeRecord): Promise<void>;
  applyRestoredFromServer(entity: string, record: MergeRecord): Promise<void>;
  resetSession(): void;
}

export const ENQUEUE_ACTION_NAME = {
  task: 'enqueueTask',
  anniversary: 'enqueueAnn',
  reminder: 'enqueueReminder',
  note: 'enqueueNote',
  class: 'enqueueClass',
  habit: 'enqueueHabit',
  focus: 'enqueueFocus',
} as const satisfies Record<EntityKind, keyof SyncState>;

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
/** The newest version each record was given locally in this page, for edits made while a push is in flight. */
const latestLocal = new Map<string, MergeRecord>();
let runCounter = 0;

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

/** The version the queue row now holds: always the one most recently handed in. */
function rememberLocal(entity: EntityKind, record: MergeRecord): void {
  latestLocal.set(recordKey(entity, record.id), record);
}

async function putOne(entity: EntityKind, record: MergeRecord): Promise<void> {
  await repo().putRecords(entity, [record as unknown as EntityRecordMap[EntityKind]]);
}

async function queue(entity: EntityKind, record: MergeRecord, base: MergeRecord | null | undefined): Promise<void> {
  rememberLocal(entity, record);
  await repo().enqueuePending(
    entity,
    record as unknown as EntityRecordMap[EntityKind],
    (base ?? null) as unknown as EntityRecordMap[EntityKind] | null,
  );
}

// ---- timers ----

export function scheduleSync(): void {
  if (changeTimer !== null || !syncOwner()) return;
  changeTimer = setTimeout(() => {
    changeTimer = null;
    useSyncStore.getState().sync().catch(() => {});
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
  latestLocal.clear();
  useSyncStore.setState({ lastSyncAt: 0, syncing: false, syncReason: null });
}

/** Marks whose data is loaded without running the hydrate step; for tests only. */
export function markHydratedForTests(userId: string | null): void {
  hydratedUserId = userId;
}

// ---- enqueue ----

async function enqueue(entity: EntityKind, record: MergeRecord, base?: MergeRecord | null): Promise<void> {
  rememberLocal(entity, record);
  await putOne(entity, record);
  await queue(entity, record, base);
  applyToStore(entity, [record]);
  scheduleSync();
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
  useConflictStore.getState().push({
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

/**
 * The server answered for a version that was edited again while the push was in
 * flight. The server's side is merged into the newer edit instead of over it: the
 * pushed version is the newer edit's base, so whatever was changed since the push
 * stays, and the result stays queued for the next push.
 */
async function foldEditMadeInFlight(
  entity: EntityKind,
  theirs: MergeRecord,
  ours: MergeRecord,
  base: MergeRecord | null,
  newer: MergeRecord,
): Promise<void> {
  const merge = MERGE_BY_KIND[entity];
  const first = merge(base, ours, theirs);
  const second = merge(ours, newer, first.merged);
  const isDelete = (c: FieldConflict) => c.field === DELETE_FIELD;
  // A deletion on one side only: the newer local version stays as it is, queued;
  // the next push meets the server's version again.
  if (first.conflicts.some(isDelete) || second.conflicts.some(isDelete)) return;
  const merged: MergeRecord = { ...second.merged };
  for (const c of second.conflicts) merged[c.field] = newer[c.field];
  const kept: MergeRecord = { ...merged, updated_at: Math.max(Date.now(), updatedAtOf(newer)) };
  await putOne(entity, kept);
  applyToStore(entity, [kept]);
  await queue(entity, kept, base);
  scheduleSync();
  const open = first.conflicts.filter((c) => syncValuesEqual(newer[c.field], ours[c.field]));
  if (open.length > 0) pushConflict(entity, theirs, newer, merged, base, open);
}

async function applyPushResults(
  entity: EntityKind,
  returned: MergeRecord[],
  rowsById: Map<string, PendingRow>,
): Promise<void> {
  const merge = MERGE_BY_KIND[entity];
  for (const theirs of returned) {
    if (!theirs || typeof theirs !== 'object' || typeof theirs.id !== 'string') continue;
    const row = rowsById.get(theirs.id);
    if (!row) {
      await putOne(entity, theirs);
      applyToStore(entity, [theirs]);
      continue;
    }
    const ours = row.record as unknown as MergeRecord;
    const base = (row.base ?? null) as unknown as MergeRecord | null;
    const newer = latestLocal.get(row.key);
    if (newer && updatedAtOf(newer) > updatedAtOf(ours)) {
      await foldEditMadeInFlight(entity, theirs, ours, base, newer);
      continue;
    }
    const result = merge(base, ours, theirs);
    // A kept local change is stamped newer than the pushed version, so the row it
    // re-queues is never mistaken for the one just sent.
    const kept = result.changed
      ? { ...result.merged, updated_at: Math.max(Date.now(), updatedAtOf(ours) + 1) }
      : theirs;
    await putOne(entity, kept);
    // The server's version is what the page shows from now on, also when my pushed
    // version carries the later stamp (the server kept its own after a conflict).
    if (result.changed) applyToStore(entity, [kept]);
    else replaceInStore(entity, [kept]);
    if (result.changed) {
      await queue(entity, kept, base);
      scheduleSync();
    }
    if (result.conflicts.length > 0) pushConflict(entity, theirs, ours, result.merged, base, result.conflicts);
  }
}

async function clearPushedQueue(entity: EntityKind, sent: MergeRecord[]): Promise<void> {
  if (sent.length === 0) return;
  const sentStamp = new Map(sent.map((record) => [record.id, updatedAtOf(record)]));
  const rows = (await repo().pendingRows()).filter((row) => row.entity === entity);
  const ids: string[] = [];
  for (const row of rows) {
    const at = sentStamp.get(row.record.id);
    if (at !== undefined && !(updatedAtOf(row.record) > at)) ids.push(row.record.id);
  }
  await repo().clearPending(entity, ids);
  for (const id of ids) {
    const key = recordKey(entity, id);
    if (updatedAtOf(latestLocal.get(key)) <= (sentStamp.get(id) ?? 0)) latestLocal.delete(key);
  }
}

async function runPush(owner: string): Promise<void> {
  const rows = await repo().pendingRows();
  for (let start = 0; start < rows.length; start += PUSH_CHUNK_SIZE) {
    const chunk = rows.slice(start, start + PUSH_CHUNK_SIZE);
    const batch: SyncLists = emptyLists();
    for (const row of chunk) batch[wireKey(row.entity)].push(row.record as unknown as MergeRecord);
    assertOwner(owner);
    const reply = await pushChanges(batch);
    assertOwner(owner);
    for (const entity of ENTITY_KINDS) {
      const rowsById = new Map<string, PendingRow>();
      for (const row of chunk) if (row.entity === entity) rowsById.set(row.record.id, row);
      await applyPushResults(entity, reply[wireKey(entity)], rowsById);
    }
    for (const entity of ENTITY_KINDS) await clearPushedQueue(entity, batch[wireKey(entity)]);
  }
}

// ---- pull ----

async function runPull(owner: string): Promise<void> {
  const queued = new Set((await repo().pendingRows()).map((row) => row.record.id));
  assertOwner(owner);
  const reply = await pullChanges(useSyncStore.getState().lastSyncAt);
  // Never store one user's records into the tables of the next.
  assertOwner(owner);
  const incoming = new Map<EntityKind, MergeRecord[]>();
  for (const entity of ENTITY_KINDS) {
    incoming.set(
      entity,
      reply[wireKey(entity)].filter(
        (record) => record && typeof record === 'object' && typeof record.id === 'string' && !queued.has(record.id),
      ),
    );
  }
  for (const entity of ENTITY_KINDS) {
    const records = incoming.get(entity)!;
    if (records.length > 0) {
      await repo().putRecords(entity, records as unknown as EntityRecordMap[EntityKind][]);
    }
  }
  for (const entity of ENTITY_KINDS) applyToStore(entity, incoming.get(entity)!);
  await repo().setMeta('lastSyncAt', String(reply.server_time));
  useSyncStore.setState({ lastSyncAt: reply.server_time });
}

// ---- the store ----

export const useSyncStore = create<SyncState>()((set, get) => ({
  lastSyncAt: 0,
  syncing: false,
  syncReason: null,

  async hydrate(userId) {
    if (hydratedUserId !== userId) latestLocal.clear();
    try {
      await hydrateLocalData(userId);
      hydratedUserId = userId;
    } catch (error) {
      // The tables may still be this user's (a later step failed); only then may sync run.
      try {
        if ((await repo().getMeta('auth_user_id')) === userId) hydratedUserId = userId;
      } catch {
        // Storage unusable: no sync either.
      }
      throw error;
    }
  },

  async sync() {
    if (get().syncing) return;
    const owner = syncOwner();
    if (!owner) return;
    const run = ++runCounter;
    set({ syncing: true });
    try {
      await runPush(owner);
      await runPull(owner);
      resetBackoff();
    } catch (error) {
      // Logged out or switched user meanwhile: nothing to retry for anyone.
      if (error instanceof SessionChangedError || syncOwner() !== owner) return;
      if (errorStatus(error) === 403) {
        set({ syncReason: SYNC_FORBIDDEN_REASON });
        return;
      }
      growBackoff();
      scheduleRetry();
      throw error;
    } finally {
      if (run === runCounter) set({ syncing: false });
    }
  },

  async push() {
    const owner = syncOwner();
    if (owner) await runPush(owner);
  },

  async pull() {
    const owner = syncOwner();
    if (owner) await runPull(owner);
  },

  enqueueTask: (record, base) => enqueue('task', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueAnn: (record, base) => enqueue('anniversary', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueReminder: (record, base) => enqueue('reminder', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueNote: (record, base) => enqueue('note', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueClass: (record, base) => enqueue('class', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueHabit: (record, base) => enqueue('habit', record as unknown as MergeRecord, base as unknown as MergeRecord),
  enqueueFocus: (record, base) => enqueue('focus', record as unknown as MergeRecord, base as unknown as MergeRecord),

  enqueueEntity(entity, record, base) {
    const action = get()[ENQUEUE_ACTION_NAME[entity]] as unknown as (
      record: MergeRecord,
      base?: MergeRecord | null,
    ) => Promise<void>;
    return base === undefined ? action(record) : action(record, base);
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
    set({ lastSyncAt: 0, syncing: false, syncReason: null });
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
