// Which shared workspaces this device may hold records of: one record per user in the local
// database (meta "shareState:<user>"), read by every tab and after a reload. It names the
// workspaces shared with the user at the last look at the share lists, those whose share ended
// (their records were purged, and every write the repository makes refuses one of them: an edit,
// a bulk action, a restore, a version filed from the server), and the workspace stamp of the pull
// it was brought up to date for. The purge writes it in its own transaction, and every write of a
// kind a workspace governs reads it in its own, so no tab writes back what another purged.
//
// Beside it, each page keeps the ended set as it last read or wrote it (and the marks a purge
// makes before its transaction), for what the screens show: a store takes no record of them.
import type { LocalDatabase } from './database';
import type { EntityKind } from './types';

/**
 * The kinds a workspace governs: their records follow it, shared with its members and gone from a
 * member's device with the share. The others stay their owner's own under any workspace id. The
 * server's list (server/sync/access.cpp) is held to this one by a test.
 */
export const WORKSPACE_KINDS: readonly EntityKind[] = ['task', 'anniversary'];

export const governedByWorkspace = (kind: EntityKind) => WORKSPACE_KINDS.includes(kind);

export interface ShareState {
  /** The workspaces shared with the user and active at the last look at the share lists. */
  shared: string[];
  /** The workspaces whose share ended: their records were purged from this device. */
  ended: string[];
  /** The workspace stamp of the lists this state was brought up to date with; null before one, or where unknown. */
  stamp: string | null;
  /**
   * How many looks were filed on this device: a look filed after another tab filed one since it
   * began may rest on lists read before that one's, and is not filed.
   */
  looks: number;
  /**
   * Workspaces created or accepted on this device since the last look was filed: a look whose
   * lists were read before cannot know them, and purges none of them.
   */
  made: string[];
}

export const SHARE_STATE_META_PREFIX = 'shareState:';
/** Where the shared set was kept before the ended marks joined it: read as the shared set. */
const OLDER_SHARED_META_PREFIX = 'activeSharedWorkspaces:';

export const ENDED_WORKSPACE_MESSAGE = '所在的工作空间已不再共享给你，已从本设备移除，修改未保存';

/** A write refused because its records belong to a workspace whose share ended. */
export class EndedWorkspaceError extends Error {
  constructor(
    readonly entity: EntityKind,
    /** The versions refused (not stored, not queued). */
    readonly refused: readonly unknown[],
    /** The versions of the same call that were stored. */
    readonly stored: readonly unknown[] = [],
  ) {
    super(ENDED_WORKSPACE_MESSAGE);
    this.name = 'EndedWorkspaceError';
  }
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string' && id !== '') : []);

function stateOf(value: unknown, older: unknown): ShareState {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const { shared, ended, stamp, looks, made } = value as Record<string, unknown>;
    return {
      shared: texts(shared),
      ended: texts(ended),
      stamp: typeof stamp === 'string' ? stamp : null,
      looks: Number.isSafeInteger(looks) ? (looks as number) : 0,
      made: texts(made),
    };
  }
  return { shared: texts(older), ended: [], stamp: null, looks: 0, made: [] };
}

// ---- the page's own view of the ended set ----

/** The ended set as this page last read or wrote it (of every user's record). */
let held = new Set<string>();
/** Per user, the shared set as this page last read or wrote it. */
const sharedHeld = new Map<string, readonly string[]>();
/** Marked by a purge before its transaction, until it is over. */
const ahead = new Map<string, number>();
const watchers = new Set<(ended: readonly string[]) => void>();
let shownSet: readonly string[] = [];
let shownIds: ReadonlySet<string> = new Set();

function view(): string[] {
  return [...new Set([...held, ...ahead.keys()])].sort();
}

function changed(): void {
  const now = view();
  if (now.length === shownSet.length && now.every((id, i) => id === shownSet[i])) return;
  shownSet = now;
  shownIds = new Set(now);
  for (const watch of watchers) watch(now);
}

/** The ended set as read from or written to the database by this page. */
export function heardEnded(ended: ReadonlySet<string>): void {
  held = new Set(ended);
  changed();
}

/**
 * Hears, at once, of every change of the ended set this page knows: a purge's marks made before
 * its transaction, or a tab's purge read back here. Returns the way to stop.
 */
export function watchEndedWorkspaces(watch: (ended: readonly string[]) => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

/** Marks workspaces ended before their purge's transaction runs; `settle` takes the marks back once it is over. */
export function markEndedAhead(ids: readonly string[]): { settle(): void } {
  for (const id of ids) ahead.set(id, (ahead.get(id) ?? 0) + 1);
  changed();
  return {
    settle() {
      for (const id of ids) {
        const n = (ahead.get(id) ?? 1) - 1;
        if (n > 0) ahead.set(id, n);
        else ahead.delete(id);
      }
      changed();
    },
  };
}

/**
 * Whether a record of `kind` (in any of its versions: a record, the copy it replaces, ...) belongs
 * to a workspace whose share ended, as this page knows it; for what is shown. Only a kind a
 * workspace governs can.
 */
export function ofEndedWorkspace(kind: EntityKind, ...versions: ReadonlyArray<unknown>): boolean {
  return governedByWorkspace(kind) && inWorkspaces(shownIds, versions);
}

/** Whether any of the versions is filed under one of the workspaces. */
export function inWorkspaces(ids: ReadonlySet<string>, versions: ReadonlyArray<unknown>): boolean {
  if (ids.size === 0) return false;
  return versions.some((version) => {
    const workspace = (version as { sub_account_id?: unknown } | null | undefined)?.sub_account_id;
    return typeof workspace === 'string' && ids.has(workspace);
  });
}

/** The user's shared set as this page last read or wrote it. */
export function knownShared(userId: string): readonly string[] {
  return sharedHeld.get(userId) ?? [];
}

/** The user's share state as read from or written to the database by this page. */
export function heardShareState(userId: string, state: ShareState): void {
  sharedHeld.set(userId, state.shared);
}

/** The ended set as this page knows it now. */
export function knownEndedWorkspaces(): readonly string[] {
  return shownSet;
}

/** Forgets the page's view: the local data is gone. */
export function forgetEndedWorkspaces(): void {
  held = new Set();
  sharedHeld.clear();
  ahead.clear();
  changed();
}

// ---- the record, inside the caller's transaction (which holds `meta`) ----

/** The user's share state. */
export async function readShareState(db: LocalDatabase, userId: string): Promise<ShareState> {
  const [row, older] = await Promise.all([db.meta.get(SHARE_STATE_META_PREFIX + userId), db.meta.get(OLDER_SHARED_META_PREFIX + userId)]);
  const state = stateOf(row?.value, older?.value);
  heardShareState(userId, state);
  return state;
}

/**
 * The workspaces whose share ended, of every user's record (the tables hold one user's data: a
 * login of another wipes them), with those a purge of this page has marked and not yet filed, for
 * a write of `kind` to refuse; none for a kind no workspace governs.
 */
export async function endedFor(db: LocalDatabase, kind: EntityKind): Promise<ReadonlySet<string>> {
  if (!governedByWorkspace(kind)) return new Set();
  const rows = await db.meta.where('key').startsWith(SHARE_STATE_META_PREFIX).toArray();
  const ended = new Set(rows.flatMap((row) => stateOf(row.value, undefined).ended));
  heardEnded(ended);
  return new Set([...ended, ...ahead.keys()]);
}

/** Writes the user's share state; the caller tells the page's view once its transaction is over (`heardEnded`). */
export async function writeShareState(db: LocalDatabase, userId: string, state: ShareState): Promise<void> {
  await Promise.all([db.meta.put({ key: SHARE_STATE_META_PREFIX + userId, value: state }), db.meta.delete(OLDER_SHARED_META_PREFIX + userId)]);
}
