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
import type { WorkspaceRecord } from '../db/types';
import { useAnniversaryStore } from './anniversaryStore';
import { useAuthStore } from './authStore';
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
  /** The shared workspaces whose share ended in this session: their records were purged. */
  endedShares: readonly string[];

  /** Restores the selection and the stored list; the server's come with `refresh`. */
  hydrate: () => Promise<void>;
  /** Reloads workspaces and shares; true when both lists came from the server. */
  refresh: () => Promise<boolean>;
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

// The workspaces shared with a user and active at that user's last refresh are kept in
// the local meta table, one key per user: a share that ended while the page was closed
// is still purged at the next start, and another account on this device purges nothing.
const ACTIVE_SHARES_META_PREFIX = 'activeSharedWorkspaces:';

async function rememberedShares(userId: string): Promise<string[]> {
  try {
    const stored = await getRepository().getMeta<unknown>(ACTIVE_SHARES_META_PREFIX + userId);
    return Array.isArray(stored) ? stored.filter(nonEmptyText) : [];
  } catch {
    // Unreadable: nothing is known to have ended, so nothing is purged.
    return [];
  }
}

async function rememberShares(userId: string, ids: readonly string[]): Promise<void> {
  try {
    await getRepository().setMeta(ACTIVE_SHARES_META_PREFIX + userId, [...ids]);
  } catch {
    // The next refresh compares against the older set, which still holds these ids.
  }
}

// Bumped by reset, so a refresh still under way for the previous session cannot
// fill the next user's lists or purge on their behalf.
let session = 0;
// The workspace the user chose (the stored selection): shown whenever the list holds it.
let chosenId = ALL_WORKSPACES;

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
 * Removes the tasks and countdown days of workspaces no longer shared with the user from the
 * stores and, outright (with their queue rows and local history), from the tables. Everything up
 * to the database's transaction happens at once: from the call on, the repository refuses every
 * write of their records and the stores show none, so nothing written meanwhile comes back.
 * Returns the ids whose local delete failed, so a later refresh tries them again.
 */
async function purgeEndedShares(ids: readonly string[]): Promise<string[]> {
  if (ids.length === 0) return [];
  // Refused from here on, before anything is awaited.
  const purged = getRepository().purgeWorkspaces(ids);
  // Named before the records go, so an editor still open on one says why it went.
  const known = useWorkspaceStore.getState().endedShares;
  useWorkspaceStore.setState({ endedShares: [...new Set([...known, ...ids])] });
  const gone = new Set(ids);
  const tasksByDate = useTaskStore.getState().tasksByDate;
  const keptTasks = withoutWorkspaces(tasksByDate, gone);
  if (keptTasks !== tasksByDate) useTaskStore.setState({ tasksByDate: keptTasks });
  const anniversaries = useAnniversaryStore.getState().anniversaries;
  const keptAnns = anniversaries.filter((ann) => !gone.has(ann.sub_account_id ?? ''));
  if (keptAnns.length !== anniversaries.length) useAnniversaryStore.setState({ anniversaries: keptAnns });
  try {
    await purged;
    return [];
  } catch {
    return [...ids];
  }
}

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  list: [],
  currentId: ALL_WORKSPACES,
  ownedShares: [],
  pendingShares: [],
  endedShares: [],

  async hydrate() {
    const started = session;
    let currentId = ALL_WORKSPACES;
    try {
      const stored = await getRepository().getMeta(CURRENT_WORKSPACE_META_KEY);
      if (nonEmptyText(stored)) currentId = stored;
    } catch {
      // Unreadable: start from "all".
    }
    const stored = await storedWorkspaces();
    if (started !== session) return;
    chosenId = currentId;
    set(stored.length > 0 ? { currentId, list: stored } : { currentId });
  },

  async refresh() {
    const started = session;

    // Own workspaces: the server's list replaces the stored copy; offline, the copy serves.
    let own: WorkspaceRecord[];
    let ownFetched = false;
    try {
      own = await listWorkspaces();
      ownFetched = true;
      if (started !== session) return false;
      await replaceStoredWorkspaces(own);
    } catch {
      own = await storedWorkspaces();
    }
    if (started !== session) return false;

    let shares: ShareLists | null = null;
    try {
      shares = await listShares();
    } catch {
      shares = null;
    }
    if (started !== session) return false;

    const joined = shares ? shares.joined.filter((share) => nonEmptyText(share?.workspace_id)) : [];
    const active = joined.filter((share) => share.status === 'active');
    const pending = joined.filter((share) => share.status === 'pending');

    // Without an answer from GET "/shares" nothing is known about which shares ended:
    // deleting on a failed request could wipe workspaces that are still shared.
    const userId = useAuthStore.getState().userId;
    if (shares && userId) {
      const activeIds = new Set(active.map((share) => share.workspace_id));
      getRepository().workspacesShared([...activeIds]);
      // The shares this page listed count too: another page of this device may have purged them
      // (and forgotten them) first, while this one still shows their records.
      const listed = get().list.filter((w) => w.shared_from).map((w) => w.id);
      const known = new Set([...(await rememberedShares(userId)), ...listed]);
      const ended = [...known].filter((id) => !activeIds.has(id));
      if (started !== session) return false;
      const retry = await purgeEndedShares(ended);
      if (started !== session) return false;
      await rememberShares(userId, [...new Set([...activeIds, ...retry])]);
    }

    const list = [...own, ...active.map(sharedWorkspaceOf)];
    const fetched = ownFetched && shares !== null;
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
    return fetched;
  },

  async setCurrent(id) {
    chosenId = id;
    set({ currentId: id });
    await getRepository().setMeta(CURRENT_WORKSPACE_META_KEY, id);
  },

  async create(input) {
    const started = session;
    const created = await createWorkspace(input);
    if (started !== session) return created;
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
    await (accept ? acceptShare(shareId) : declineShare(shareId));
    await get().refresh();
  },

  async revoke(shareId) {
    await revokeShare(shareId);
    await get().refresh();
  },

  reset() {
    session += 1;
    chosenId = ALL_WORKSPACES;
    set({ list: [], currentId: ALL_WORKSPACES, ownedShares: [], pendingShares: [], endedShares: [] });
  },
}));

// New records are stamped with the selected workspace; the record stores read it
// through this hook rather than importing this store.
setWorkspaceSelection(() => useWorkspaceStore.getState().currentId);
