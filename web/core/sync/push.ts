// The push: the queue sent to the server in chunks and pieces, each reply merged into the local
// copies and queue rows (a per-field three-way merge where a record changed on both sides). A
// piece the server, or a proxy or firewall before it, refuses for what it holds (a body it cannot
// read, one over its size limit, one it will not take) is halved until the record it refuses
// stands alone; that record is left out, like those the server leaves out of a reply, only where
// the server takes an empty push at that moment and the record alone is refused again after it.
// Where even the empty push is refused (a deploy, a proxy without its backend, a firewall that
// refuses every push) the refusal is no record's: this sync's pushing ends and every row stays
// queued. A piece refused for the moment (busy, too many requests, a time-out) stays queued for
// the next sync. So no record stops the queue behind it, and no outage strips it.
import { answeredByServer, errorStatus, isNetworkError, serverReason } from '../api/errors';
import { recordBoundError } from '../domain/recordRules';
import { normalizeKind } from '../db/normalize';
import { getRepository } from '../db/repository';
import { ENTITY_KINDS, isTombstone, stampAfter, updatedAtOf, type EntityKind, type PendingRow } from '../db/types';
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
  pushChanges,
  wireKey,
  type ServerChanges,
  type SyncBases,
  type SyncPushReply,
  type SyncLists,
  type SyncTouched,
} from './protocol';
import { leftOutNotice, leftOutReason, type LeftOutRecord } from './leftOut';
import { piecesBySize, PUSH_BODY_BYTES, pushBytes } from './pushChunks';
import { pushesWatched, reportPushed } from './pushWatch';
import { refusesTheSession } from './refusals';
import { applyToStore, filedUnshown, replaceInStore, showConflict } from './registry';

export const PUSH_CHUNK_SIZE = 500;

/** What a push needs of the engine that runs it. */
export interface PushSide {
  /** Throws where the session the push runs for is over: nothing of it may be sent or filed then. */
  assertOwner(): void;
  /** Shows `text` in the sync banner. */
  tell(text: string): void;
  /** Asks for another sync: a merge kept changes the server does not hold yet. */
  scheduleSync(): void;
}

/** One push under way: its engine, and what it left out so far, of every kind and chunk. */
interface PushRun extends PushSide {
  leftOut: LeftOutRecord[];
}

/**
 * The stamp of the newest local edit handed over for each record (`entity:id`), taken when the
 * edit is handed over, which is when its store shows it. A push result settled from an older
 * version must not replace that edit on screen: the edit's own write queues it on top.
 */
const localEdits = new Map<string, number>();
/** The records the banner names as left out, and its text, while it names them. */
let leftOutShown: { records: LeftOutRecord[]; ownWorkspaces: ReadonlySet<string>; text: string } | null = null;

function repo() {
  return getRepository();
}

/** Notes local edits as handed over: a push result settled from an older version leaves them on screen. */
export function noteLocalEdits(entity: EntityKind, records: readonly MergeRecord[]): void {
  for (const record of records) localEdits.set(`${entity}:${record.id}`, updatedAtOf(record));
}

/** Forgets the local edits and the records the banner names: the session is over. */
export function forgetPushState(): void {
  localEdits.clear();
  leftOutShown = null;
}

/**
 * The banner's text once records it names as left out went under new ids (`moved`, of `entity`):
 * the rest named, or null for none. undefined where the banner shows no such text (`shown`).
 */
export function leftOutAfterMove(entity: EntityKind, moved: ReadonlySet<string>, shown: string | null): string | null | undefined {
  if (!leftOutShown || shown !== leftOutShown.text) return undefined;
  const rest = leftOutShown.records.filter((left) => left.entity !== entity || !moved.has(left.record.id));
  leftOutShown = rest.length > 0 ? { ...leftOutShown, records: rest, text: leftOutNotice(rest, leftOutShown.ownWorkspaces) } : null;
  return leftOutShown?.text ?? null;
}

export function pushConflict(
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

/** What the server answered for the records of one kind a push sent. */
interface PushAnswer {
  /** The versions it returned. */
  returned: MergeRecord[];
  sent: MergeRecord[];
  /** The stamp of this device's own version it holds, by id. */
  own: ReadonlyMap<string, number>;
  /** What it says changed since the base, by id. */
  changes: ReadonlyMap<string, ServerChanges>;
  /** Its word for why it left a record out, by id. */
  codes: ReadonlyMap<string, string>;
  /** Its reason for the records it left out, where it gave one. */
  detail?: string;
}

/**
 * Files the versions the server returned for a push. Each is merged with the record's queue
 * row as it is when the result is written (edits made while the push was in flight
 * included): where the local side keeps a change the server lacks, the result is stored and
 * queued on top of the server's version; else the server's version replaces the local one and
 * the row goes.
 */
async function settlePushed(
  run: PushRun,
  entity: EntityKind,
  { returned, sent, own, changes, codes, detail }: PushAnswer,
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
  const leftOut = sent.filter((record) => !answered.has(record.id)).map((record) => ({ entity, record, code: codes.get(record.id), detail }));
  const dropped = new Set(await repo().clearPendingIfUnchanged(entity, leftOut.map(({ record }) => record) as never[]));
  const forgotten = leftOut.filter(({ record }) => dropped.has(record.id));
  const told = forgotten.length > 0 || (leftOut.length > 0 && pushesWatched());
  const ownWorkspaces = told ? new Set((await repo().allSubAccounts().catch(() => [])).map((workspace) => workspace.id)) : new Set<string>();
  if (forgotten.length > 0) {
    run.leftOut.push(...forgotten);
    leftOutShown = { records: run.leftOut, ownWorkspaces, text: leftOutNotice(run.leftOut, ownWorkspaces) };
    run.tell(leftOutShown.text);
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
  if (kept.length > 0) run.scheduleSync();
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
async function settleChunk(run: PushRun, reply: SyncPushReply, batch: SyncLists, takeNext: readonly string[]): Promise<PendingRow[]> {
  const last = ENTITY_KINDS.filter((entity) => reply[wireKey(entity)].some(isRecord)).pop();
  let taken: PendingRow[] | null = null;
  for (const entity of ENTITY_KINDS) {
    const wire = wireKey(entity);
    const answer: PushAnswer = {
      returned: reply[wire],
      sent: batch[wire],
      own: reply.yours[wire] ?? new Map(),
      changes: reply.changed[wire] ?? new Map(),
      codes: reply.leftOut[wire] ?? new Map(),
    };
    const rows = await settlePushed(run, entity, answer, entity === last ? takeNext : []);
    if (entity === last) taken = rows;
  }
  return taken ?? (await takeForPush(takeNext));
}

function takeForPush(keys: readonly string[]): Promise<PendingRow[]> {
  return keys.length > 0 ? repo().takeForPush(keys) : Promise.resolve([]);
}

/**
 * A push refused with a reply (not a lost connection, not a refusal of the session): the rest of
 * the queue and the pull go on without it; its rows stay queued, and the next sync sends them
 * again after a growing pause. A 403 from something in front of the server is one of these.
 */
function isRefusedPush(error: unknown): boolean {
  if (error instanceof MalformedReplyError) return true;
  return errorStatus(error) >= 400 && !refusesTheSession(error);
}

/**
 * A body refused for what it holds, by the server or something in front of it: one it cannot read
 * (400: not JSON to it, nested too deep, too many values for its size), one over its size limit
 * (413), one a firewall's rule matches (403 without the server's envelope), or any other 4xx. Sent
 * again, the same body would be refused again; a smaller one may not be. A time-out (408) and too
 * many requests (429) refuse it for the moment, as any 5xx does: the same body goes again later.
 */
function refusesTheBody(error: unknown): boolean {
  const status = errorStatus(error);
  return status >= 400 && status < 500 && status !== 408 && status !== 429 && !refusesTheSession(error);
}

/** Why a body holding `record` alone was refused, as the record is left out. */
function refusedAlone(error: unknown, record: MergeRecord): { code: string; detail?: string } {
  const status = errorStatus(error);
  if (status === 413) return { code: 'over_limit' };
  if (!answeredByServer(error)) return { code: 'front', detail: `错误 ${status}` };
  const reason = serverReason(error) ?? undefined;
  // The body's own bounds: told as the rule book tells the record, wherever it travels.
  const bound = status === 400 ? recordBoundError(record) : undefined;
  if (bound) return { code: 'over_bound', detail: bound };
  if (status === 400) return { code: 'unreadable', detail: reason };
  return { code: 'refused', detail: reason ? `错误 ${status}：${reason}` : `错误 ${status}` };
}

/**
 * This sync's pushing ends, every row not yet answered left queued: the server, or whatever is in
 * front of it, refused an empty push (`refusal`), so no refusal of a record can be told from it.
 */
class PushingEnded extends Error {
  constructor(readonly refusal: unknown) {
    super('push refused whatever it holds');
  }
}

/**
 * Whether the server takes a push at this moment: an empty one is sent. Where it is refused, the
 * push ends (`PushingEnded`); a lost connection or a refusal of the session ends it as any request
 * of it does.
 */
async function probe(run: PushRun): Promise<void> {
  run.assertOwner();
  try {
    await pushChanges(emptyLists());
  } catch (error) {
    if (isNetworkError(error) || refusesTheSession(error)) throw error;
    throw new PushingEnded(error);
  }
  run.assertOwner();
}

/** Rows left out here, as the server leaves out records (`code`, and its reason where it gave one). */
async function leaveOut(run: PushRun, rows: readonly PendingRow[], code: string, detail?: string, takeNext: readonly string[] = []): Promise<PendingRow[]> {
  for (const entity of ENTITY_KINDS) {
    const sent = rows.filter((row) => row.entity === entity).map((row) => row.record as unknown as MergeRecord);
    if (sent.length === 0) continue;
    const codes = new Map(sent.map((record) => [record.id, code]));
    await settlePushed(run, entity, { returned: [], sent, own: new Map(), changes: new Map(), codes, detail });
  }
  return takeForPush(takeNext);
}

/** One request's worth of rows pushed, its reply filed, and the rows of `takeNext` taken. */
async function pushPiece(run: PushRun, rows: readonly PendingRow[], takeNext: readonly string[]): Promise<PendingRow[]> {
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
  run.assertOwner();
  const reply = await pushChanges(batch, bases, touched);
  run.assertOwner();
  return settleChunk(run, reply, batch, takeNext);
}

/**
 * A piece pushed; where its body is refused for what it holds, pushed again in halves, and so on
 * down to the record refused. That record is left out, with the reason, only where the server
 * takes an empty push right after and the record alone is refused again: each time, whatever the
 * status and whoever answered, as a deploy or an outage may begin or end between any two requests.
 * About twice the number of the piece's records in requests, and two more for each record left
 * out, only for a piece holding such a record.
 */
async function pushSplitting(run: PushRun, rows: readonly PendingRow[], takeNext: readonly string[]): Promise<PendingRow[]> {
  try {
    return await pushPiece(run, rows, takeNext);
  } catch (error) {
    if (!refusesTheBody(error)) throw error;
    if (rows.length === 1) return pushAloneAgain(run, rows, takeNext);
    const half = Math.ceil(rows.length / 2);
    await pushSplitting(run, rows.slice(0, half), []);
    return pushSplitting(run, rows.slice(half), takeNext);
  }
}

/** A record whose body was refused alone: sent again once the server took an empty push; left out where refused again. */
async function pushAloneAgain(run: PushRun, rows: readonly PendingRow[], takeNext: readonly string[]): Promise<PendingRow[]> {
  await probe(run);
  try {
    return await pushPiece(run, rows, takeNext);
  } catch (error) {
    if (!refusesTheBody(error)) throw error;
    const { code, detail } = refusedAlone(error, rows[0].record as unknown as MergeRecord);
    return leaveOut(run, rows, code, detail, takeNext);
  }
}

/**
 * Pushes the queue in chunks of `PUSH_CHUNK_SIZE` rows, each sent in pieces of at most
 * `PUSH_BODY_BYTES`. A piece refused for a record in it is split until that record is left out;
 * one refused for the moment (408, 429, 5xx, a reply it cannot read) leaves its rows queued for
 * the next sync, which the engine starts after a growing pause, and the rest goes on; where the
 * server refuses an empty push, nothing more is sent in this sync. Resolves with the first
 * refusal, or the empty push's that ended it (null when none). A lost connection and a refusal of
 * the session end the push, and the sync.
 */
export async function runPush(side: PushSide): Promise<unknown> {
  const run: PushRun = { ...side, leftOut: [] };
  const first = await repo().takeFirstForPush(PUSH_CHUNK_SIZE);
  const keys = first.keys;
  let chunk = first.rows;
  let refused: unknown = null;
  for (let start = 0; start < keys.length; start += PUSH_CHUNK_SIZE) {
    const next = keys.slice(start + PUSH_CHUNK_SIZE, start + 2 * PUSH_CHUNK_SIZE);
    const { pieces, tooLarge } = piecesBySize(chunk, pushBytes, PUSH_BODY_BYTES);
    if (tooLarge.length > 0) await leaveOut(run, tooLarge, 'too_large');
    // The last piece's filing takes the next chunk's rows; else they are taken on their own.
    let taken: PendingRow[] | null = null;
    for (const [i, piece] of pieces.entries()) {
      const last = i === pieces.length - 1;
      try {
        const rows = await pushSplitting(run, piece, last ? next : []);
        if (last) taken = rows;
      } catch (error) {
        if (error instanceof PushingEnded) return error.refusal;
        if (!isRefusedPush(error)) throw error;
        refused ??= error;
      }
    }
    chunk = taken ?? (await takeForPush(next));
  }
  return refused;
}
