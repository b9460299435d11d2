// The user's workspaces (own ones first, then those shared with the user), which one
// is selected, and the share lists. Workspaces live on the server: every change goes
// there first and only then into the list and the local table of own workspaces.
// The selection the user made is kept apart from the one shown: while a list lacks the chosen
// workspace because a fetch failed, "all" is shown, and the choice comes back with the list.
import { create } from 'zustand';
import {
  acceptShare,
  createWorkspace,
  declineShare,
  deleteWorkspace,
  inviteToWorkspace,
  listShares,
  listWorkspaces,
  revokeShare,
  type JoinedShare,
  type OwnedShare,
  type ShareLists,
} from '../api/workspaces';
import { getRepository } from '../db/repository';
import { governedByWorkspace, inWorkspaces, knownEndedWorkspaces, watchEndedWorkspaces } from '../db/shareState';
import { registerShareFollower } from '../sync/registry';
import type { WorkspaceRecord } from '../db/types';
import { useAnniversaryStore } from './anniversaryStore';
import { useAuthStore } from './authStore';
import { useConflictStore } from './conflictStore';
import { setWorkspaceSelection, useTaskStore, type TasksByDate } from './taskStore';

export type { JoinedShare, OwnedShare, ShareLists } from '../api/workspaces';

/** The selection that shows the records of every workspace. */
export const ALL_WORKSPACES = 'all';
export const CURRENT_WORKSPACE_META_KEY = 'currentSubAccountId';
export const SHARED_WORKSPACE_DEFAULT_NAME = '共享日历';
export const SHARED_WORKSPACE_DEFAULT_COLOR = '#0ea5e9';

export interface WorkspaceState {
  /** Own workspaces, then the active shared ones. */
  list: WorkspaceRecord[];
  /** "all" or a workspace id. */
  currentId: string;
  ownedShares: OwnedShare[];
  /** Invitations waiting for an answer. */
  pendingShares: JoinedShare[];
  /**
   * The shared workspaces whose share ended: their records were purged from this device. As the
   * device's share state says it (read by every tab, kept across reloads).
   */
  endedShares: readonly string[];

  /** Restores the selection, the stored list and the ended shares; the server's lists come with `refresh`. */
  hydrate: () => Promise<void>;
  /** Reloads workspaces and shares; true when both lists came from the server. */
  refresh: () => Promise<boolean>;
  /**
   * Follows the workspace stamp a pull names, before the pull is filed (once this session's
   * `hydrate` is over, started here if none was): looks at the lists when the share state does
   * not stand at that stamp, or this page has not fetched its lists at it. `carried`: the
   * workspaces of the pull's tasks and countdown days. True once the share state is up to date
   * with what the server said.
   */
  follow: (stamp: string | null, carried?: readonly string[]) => Promise<boolean>;
  setCurrent: (id: string) => Promise<void>;
  create: (input: { name: string; color: string }) => Promise<WorkspaceRecord>;
  remove: (id: string) => Promise<void>;
  invite: (workspaceId: string, email: string) => Promise<void>;
  respondInvite: (shareId: string, accept: boolean) => Promise<void>;
  revoke: (shareId: string) => Promise<void>;
  reset: () => void;
}

/** Whether a record shows under the selection; a selected workspace hides the main one's records. */
export function inWorkspace(record: { sub_account_id?: string | null }, currentId: string): boolean {
  if (currentId === ALL_WORKSPACES) return true;
  return (record.sub_account_id ?? null) === currentId;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** How a workspace shared with the user is listed. */
export function sharedWorkspaceOf(share: JoinedShare): WorkspaceRecord {
  return {
    id: share.workspace_id,
    user_id: share.owner_user_id,
    name: nonEmptyText(share.workspace_name) ? share.workspace_name : SHARED_WORKSPACE_DEFAULT_NAME,
    color: nonEmptyText(share.workspace_color) ? share.workspace_color : SHARED_WORKSPACE_DEFAULT_COLOR,
    created_at: share.created_at,
    updated_at: share.updated_at,
    shared_from: share.owner_email,
  };
}

// Bumped by reset, so a refresh still under way for the previous session cannot
// fill the next user's lists or purge on their behalf.
let session = 0;
/** No stamp followed yet in this session. */
const NEVER = Symbol('never');
/** The workspace stamp at which this page last fetched both lists. */
let fetchedStamp: string | null | typeof NEVER = NEVER;
/** The refresh under way: one at a time, so an older look at the shares never files after a newer one. */
let refreshing: Promise<unknown> = Promise.resolve();
/** The store's hydrate in this session (null before one started). */
let restored: Promise<void> | null = null;
// The workspace the user chose (the stored selection): shown whenever the list holds it.
let chosenId = ALL_WORKSPACES;
// Bumped by every choice: a stored selection read before the user chose is not theirs any more.
let choices = 0;

async function storedWorkspaces(): Promise<WorkspaceRecord[]> {
  try {
    // Oldest first, as the server lists them.
    const stored = await getRepository().allSubAccounts();
    return stored.sort((a, b) => (Number(a.created_at) || 0) - (Number(b.created_at) || 0));
  } catch {
    return [];
  }
}

async function replaceStoredWorkspaces(own: readonly WorkspaceRecord[]): Promise<void> {
  // The table is only a copy for offline starts; the server already holds the change.
  try {
    const repo = getRepository();
    await repo.clearSubAccounts();
    await repo.putSubAccounts(own);
  } catch {
    // The next successful refresh writes it again.
  }
}

function withoutWorkspaces(byDate: TasksByDate, ids: ReadonlySet<string>): TasksByDate {
  let changed = false;
  const next: TasksByDate = {};
  for (const [day, list] of Object.entries(byDate)) {
    const kept = list.filter((task) => !ids.has(task.sub_account_id ?? ''));
    if (kept.length === list.length) {
      next[day] = list;
      continue;
    }
    changed = true;
    if (kept.length > 0) next[day] = kept;
  }
  return changed ? next : byDate;
}

/**
 * What the screens show of workspaces whose share ended, the moment this page hears of it (a purge
 * marking them before its transaction, another tab's purge read back): their tasks and countdown
 * days leave the stores, the open questions about those records close (an answer could only be
 * refused), and an editor still open on one names why it went.
 */
function showEnded(ended: readonly string[]): void {
  useWorkspaceStore.setState({ endedShares: ended });
  if (ended.length === 0) return;
  const gone = new Set(ended);
  const tasksByDate = useTaskStore.getState().tasksByDate;
  const keptTasks = withoutWorkspaces(tasksByDate, gone);
  if (keptTasks !== tasksByDate) useTaskStore.setState({ tasksByDate: keptTasks });
  const anniversaries = useAnniversaryStore.getState().anniversaries;
  const keptAnns = anniversaries.filter((ann) => !gone.has(ann.sub_account_id ?? ''));
  if (keptAnns.length !== anniversaries.length) useAnniversaryStore.setState({ anniversaries: keptAnns });
  const questions = useConflictStore.getState().list;
  const open = questions.filter(
    (entry) => !(governedByWorkspace(entry.entity) && inWorkspaces(gone, [entry.ours, entry.theirs, entry.merged, entry.base])),
  );
  if (open.length !== questions.length) useConflictStore.setState({ list: open });
}

/** Runs `work` once the refresh under way is over: one look at the lists at a time in this page. */
function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const run = refreshing.then(work, work);
  refreshing = run.catch(() => {});
  return run;
}

/** What a pull that waits for a look hands it: the stamp the pull named, and the workspaces its records are filed under. */
interface PullLook {
  stamp: string | null;
  carried: readonly string[];
}

/**
 * The stamp a look is filed under: the one both lists name (each read in its own transaction),
 * none where they name two, or where one did not come; with a server that names none, the one
 * the pull named.
 */
function lookStamp(own: string | null | undefined, shares: ShareLists | null, pull?: PullLook): string | undefined {
  const sharesStamp = shares?.stamp ?? null;
  if (own === null && sharesStamp === null) return pull?.stamp ?? undefined;
  return own !== undefined && own !== null && own === sharesStamp ? own : undefined;
}

/**
 * Reloads workspaces and shares (one look at a time): what the shares say is filed as a look at
 * them (`fileShareLook`: the ended ones purged, and, where both lists came from the server, every
 * workspace held here the user may not read; the share state written under the stamp the lists
 * were read at). `fetched`: both lists came from the server; `sharesFiled`: the look at the shares
 * was filed, so the share state is up to date with what the server said.
 */
async function refreshOnce(started: number, pull?: PullLook): Promise<{ fetched: boolean; sharesFiled: boolean }> {
  const gone = { fetched: false, sharesFiled: false };
  if (started !== session) return gone;
  const set = useWorkspaceStore.setState;
  const get = useWorkspaceStore.getState;
  const userId = useAuthStore.getState().userId;
  // How many looks this device had filed as this one began: if another tab files one meanwhile,
  // this one may rest on older lists, and is not filed.
  const since = userId ? (await getRepository().shareState(userId).catch(() => null))?.looks : undefined;
  if (started !== session) return gone;
  // Own workspaces: the server's list replaces the stored copy; offline, the copy serves.
  let own: WorkspaceRecord[];
  let ownStamp: string | null | undefined;
  try {
    ({ workspaces: own, stamp: ownStamp } = await listWorkspaces());
    if (started !== session) return gone;
    await replaceStoredWorkspaces(own);
  } catch {
    own = await storedWorkspaces();
  }
  if (started !== session) return gone;

  let shares: ShareLists | null = null;
  try {
    shares = await listShares();
  } catch {
    shares = null;
  }
  if (started !== session) return gone;

  const joined = shares ? shares.joined.filter((share) => nonEmptyText(share?.workspace_id)) : [];
  const active = joined.filter((share) => share.status === 'active');
  const pending = joined.filter((share) => share.status === 'pending');
  const fetched = ownStamp !== undefined && shares !== null;
  const stamp = lookStamp(ownStamp, shares, pull);

  // Without an answer from GET "/shares" nothing is known about which shares ended:
  // deleting on a failed request could wipe workspaces that are still shared.
  let sharesFiled = false;
  if (shares && userId && since !== undefined) {
    // The shares this page listed count too: another page of this device may have purged them
    // first, while this one still shows their records.
    const listed = get().list.filter((w) => w.shared_from).map((w) => w.id);
    // What the user may read decides what the device holds only where both lists came from the
    // server: a stored copy of the own list may lack a workspace made on another device.
    const readable = fetched && shares.readable ? shares.readable : undefined;
    try {
      const filed = await getRepository().fileShareLook(userId, {
        active: active.map((share) => share.workspace_id),
        listed,
        readable,
        carried: pull?.carried,
        stamp,
        since,
      });
      sharesFiled = filed !== null;
    } catch {
      // Nothing filed: the next refresh looks again, from the state as it was.
    }
    if (started !== session) return gone;
  }

  // The stamp this page's lists stand at (with a server that names none, that they were fetched).
  if (fetched) fetchedStamp = stamp ?? (pull?.stamp === null ? null : NEVER);
  const list = [...own, ...active.map(sharedWorkspaceOf)];
  set({ list, ownedShares: shares ? shares.owned : [], pendingShares: pending });
  if (chosenId === ALL_WORKSPACES || list.some((w) => w.id === chosenId)) {
    set({ currentId: chosenId });
  } else if (fetched) {
    // Gone from lists the server gave: the choice ends.
    await get().setCurrent(ALL_WORKSPACES);
  } else {
    // Perhaps only missing from a list that did not come: "all" until it is back, the choice kept.
    set({ currentId: ALL_WORKSPACES });
  }
  return { fetched, sharesFiled };
}

/** Notes a workspace created or accepted here, so a look under way purges nothing of it. */
async function noteMadeHere(workspace: string): Promise<void> {
  const userId = useAuthStore.getState().userId;
  try {
    if (userId) await getRepository().noteWorkspaceMadeHere(userId, workspace);
  } catch {
    // Unwritable: the server holds it, and the next look lists it.
  }
}

/** The store's hydrate in this session, once one started: a look waits for it. */
function restoredFirst(): Promise<void> {
  return (restored ?? useWorkspaceStore.getState().hydrate()).catch(() => {});
}

/** Restores the selection, the stored list and the ended shares (the start of `hydrate`). */
async function restoreStored(): Promise<void> {
  const started = session;
  const set = useWorkspaceStore.setState;
  const get = useWorkspaceStore.getState;
  // The reads can be slow: a workspace chosen or created meanwhile is the user's later word and
  // stays, with the list that holds it.
  const choicesAtStart = choices;
  const listAtStart = get().list;
  let currentId = ALL_WORKSPACES;
  try {
    const stored = await getRepository().getMeta(CURRENT_WORKSPACE_META_KEY);
    if (nonEmptyText(stored)) currentId = stored;
  } catch {
    // Unreadable: start from "all".
  }
  const stored = await storedWorkspaces();
  // Read, the ended shares are shown as the device's share state holds them.
  const userId = useAuthStore.getState().userId;
  if (userId) await getRepository().shareState(userId).catch(() => null);
  if (started !== session) return;
  const shown: Partial<WorkspaceState> = { endedShares: knownEndedWorkspaces() };
  if (choices === choicesAtStart) {
    chosenId = currentId;
    shown.currentId = currentId;
  }
  if (stored.length > 0) {
    const added = get().list.filter((w) => !listAtStart.includes(w));
    shown.list = [...stored.filter((w) => !added.some((a) => a.id === w.id)), ...added];
  }
  set(shown);
}

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  list: [],
  currentId: ALL_WORKSPACES,
  ownedShares: [],
  pendingShares: [],
  endedShares: [],

  hydrate() {
    const run = restoreStored();
    restored = run;
    return run;
  },

  async refresh() {
    const started = session;
    return (await inTurn(() => refreshOnce(started))).fetched;
  },

  async follow(stamp, carried = []) {
    const userId = useAuthStore.getState().userId;
    if (!userId) return false;
    const started = session;
    // The stored selection and list first: a look's lists then land on them, not under them.
    await restoredFirst();
    return inTurn(async () => {
      if (started !== session) return false;
      // A server that names no stamp: the lists are fetched until one fetch works.
      const held = stamp === null ? null : (await getRepository().shareState(userId)).stamp;
      if (stamp === null ? fetchedStamp !== NEVER : stamp === held && stamp === fetchedStamp) return true;
      return (await refreshOnce(started, { stamp, carried })).sharesFiled;
    });
  },

  async setCurrent(id) {
    chosenId = id;
    choices += 1;
    set({ currentId: id });
    await getRepository().setMeta(CURRENT_WORKSPACE_META_KEY, id);
  },

  async create(input) {
    const started = session;
    const created = await createWorkspace(input);
    if (started !== session) return created;
    // Before it is listed (and records can be filed under it): a look under way spares it.
    await noteMadeHere(created.id);
    set((state) => ({ list: [...state.list, created] }));
    try {
      await getRepository().putSubAccount(created);
    } catch {
      // The server holds it; the next refresh stores it locally.
    }
    return created;
  },

  async remove(id) {
    const started = session;
    await deleteWorkspace(id);
    if (started !== session) return;
    const list = get().list.filter((w) => w.id !== id);
    set({ list });
    await replaceStoredWorkspaces(list.filter((w) => !w.shared_from));
    if (get().currentId === id) await get().setCurrent(ALL_WORKSPACES);
  },

  async invite(workspaceId, email) {
    await inviteToWorkspace(workspaceId, email);
    await get().refresh();
  },

  async respondInvite(shareId, accept) {
    const workspace = get().pendingShares.find((share) => share.id === shareId)?.workspace_id;
    await (accept ? acceptShare(shareId) : declineShare(shareId));
    if (accept && workspace) await noteMadeHere(workspace);
    await get().refresh();
  },

  async revoke(shareId) {
    await revokeShare(shareId);
    await get().refresh();
  },

  reset() {
    session += 1;
    chosenId = ALL_WORKSPACES;
    fetchedStamp = NEVER;
    restored = null;
    set({ list: [], currentId: ALL_WORKSPACES, ownedShares: [], pendingShares: [], endedShares: [] });
  },
}));

// Every pull brings the share state up to date through this store before it is filed, from the
// moment the store is loaded (see `follow`): no pull is filed unfollowed.
registerShareFollower((stamp, carried) => useWorkspaceStore.getState().follow(stamp, carried));

// The screens follow the ended shares as the page hears of them (see `showEnded`).
watchEndedWorkspaces(showEnded);

// New records are stamped with the selected workspace; the record stores read it
// through this hook rather than importing this store.
setWorkspaceSelection(() => useWorkspaceStore.getState().currentId);
