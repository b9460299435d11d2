// The one way the sync engine reaches the stores. The stores import the engine (every change
// they make goes through its enqueue actions), so the engine never imports a store: each record
// store registers here, when its module loads, what it does with records of its kind, and the
// conflict list registers where the disagreements a push finds go, and hears of every copy
// stored, which its open questions are put against, and of which copies this device wrote.
import { ofEndedWorkspace } from '../db/shareState';
import { soundRecords } from '../db/normalize';
import type { EntityKind } from '../db/types';
import type { ConflictEntry } from './conflicts';
import type { MergeRecord } from './merge';

export interface RecordStoreHandlers {
  /**
   * Takes records handed over after a local write, a push result, a pull or a server restore: a
   * held copy with a greater `updated_at` stays, an equal or older one is replaced, a tombstone
   * only removes.
   */
  apply(records: unknown[]): void;
  /** Shows exactly these versions, also over held copies with a later `updated_at`. */
  replace(records: unknown[]): void;
}

const stores = new Map<EntityKind, RecordStoreHandlers>();

export function registerStore(kind: EntityKind, handlers: RecordStoreHandlers): void {
  stores.set(kind, handlers);
}

/**
 * Hands server versions of one kind to its store; nothing when no store is registered. They
 * pass the kind's normaliser on their way to the screens (again, for those a sync reply
 * brought), which see only records of the declared shapes; one that cannot be made sound is
 * left out.
 */
export function applyToStore(kind: EntityKind, records: unknown[]): void {
  records = shownOnly(kind, records);
  if (records.length === 0) return;
  conflictList?.storedNow(kind, records as MergeRecord[]);
  stores.get(kind)?.apply(soundRecords(kind, records, 'sync'));
}

/**
 * Hands the records a local edit stored to its store. Each is built by the store itself (or
 * is that edit merged over a server version), so it passes as it is: the very object the
 * store already shows in its place then renders nothing again.
 */
export function applyEditsToStore(kind: EntityKind, records: unknown[]): void {
  records = shownOnly(kind, records);
  if (records.length === 0) return;
  conflictList?.writtenHere(kind, records as MergeRecord[]);
  stores.get(kind)?.apply(records);
}

/**
 * Makes a store show exactly these versions, even where it holds a copy with a later
 * `updated_at` (the server's version kept after a conflict can carry an older stamp than the
 * edit it won over).
 */
export function replaceInStore(kind: EntityKind, records: unknown[]): void {
  records = shownOnly(kind, records);
  if (records.length === 0) return;
  conflictList?.storedNow(kind, records as MergeRecord[]);
  stores.get(kind)?.replace(soundRecords(kind, records, 'sync'));
}

/** Takes the records out of their store, whatever versions it shows (a write of them was refused). */
export function sweepFromStore(kind: EntityKind, records: readonly unknown[]): void {
  if (records.length === 0) return;
  const at = Date.now();
  stores.get(kind)?.replace(records.map((record) => ({ ...(record as object), deleted_at: at })));
}

/**
 * The records a store may show: one of a workspace whose share ended (written or filed before
 * the purge, handed over after it) leaves the store instead.
 */
function shownOnly(kind: EntityKind, records: unknown[]): unknown[] {
  const gone = records.filter((record) => ofEndedWorkspace(kind, record));
  if (gone.length === 0) return records;
  sweepFromStore(kind, gone);
  return records.filter((record) => !gone.includes(record));
}

/**
 * Tells the conflict list of server versions filed that no store shows yet (a local edit handed
 * over meanwhile is written on top of them and shown then): what that edit's write changes from
 * them is the user's, not the server's.
 */
export function filedUnshown(kind: EntityKind, records: readonly MergeRecord[]): void {
  if (records.length > 0) conflictList?.storedNow(kind, records);
}

export interface ConflictListHandlers {
  /** Takes a disagreement a push found. */
  show(entry: ConflictEntry): void;
  /**
   * Hears of the copies just stored (every record handed to a store above is one, tombstones
   * included), so an open question is put against the copy stored now.
   */
  storedNow(kind: EntityKind, records: readonly MergeRecord[]): void;
  /**
   * Hears of the versions this device's own edits stored (an answer's too): what each changed
   * from the copy a question is shown against is the user's newer choice.
   */
  writtenHere(kind: EntityKind, records: readonly MergeRecord[]): void;
}

let conflictList: ConflictListHandlers | null = null;

export function registerConflictList(handlers: ConflictListHandlers): void {
  conflictList = handlers;
}

/** Puts a disagreement on the conflict list; nothing when no list is registered. */
export function showConflict(entry: ConflictEntry): void {
  conflictList?.show(entry);
}

/**
 * Brings the device's share state up to date for the workspace stamp a pull names, before the
 * pull is filed (a pull that carries a workspace shared again is filed, never refused and
 * skipped): the workspace list registers its follower when its module loads, which looks at the
 * share lists when the state does not stand at the stamp. `carried`: the workspaces of the pull's
 * tasks and countdown days. Resolves true once the state is up to date with what the server
 * said; false (or a rejection) when it could not be.
 */
export type ShareFollower = (stamp: string | null, carried: readonly string[]) => Promise<boolean>;

let shareFollower: ShareFollower | null = null;

/** Registers the follower of the share lists; null takes it away. */
export function registerShareFollower(follower: ShareFollower | null): void {
  shareFollower = follower;
}

/**
 * Whether the share state is up to date for a pull naming `stamp`, once the follower has looked;
 * never without one: a pull is not filed past versions it refused for a state nobody brought up
 * to date.
 */
export function followShares(stamp: string | null, carried: readonly string[] = []): Promise<boolean> {
  return shareFollower ? shareFollower(stamp, carried).catch(() => false) : Promise.resolve(false);
}
