// Workspace (sub-account) and share calls of the sync server. Workspaces and shares
// are kept by the server through these endpoints, not through the outgoing queue.
import type { WorkspaceRecord } from '../db/types';
import { apiClient } from './client';
import { entriesOf, idOf, numberOr, objectOf, text } from './reply';

export type ShareStatus = 'active' | 'pending';

/** A share of one of the user's own workspaces. */
export interface OwnedShare {
  id: string;
  workspace_id: string;
  member_email: string;
  status: ShareStatus;
}

/** A share of another user's workspace with this user. */
export interface JoinedShare {
  id: string;
  workspace_id: string;
  owner_user_id: string;
  workspace_name?: string | null;
  workspace_color?: string | null;
  owner_email: string;
  status: ShareStatus;
  created_at: number;
  updated_at: number;
}

export interface ShareLists {
  owned: OwnedShare[];
  joined: JoinedShare[];
  /** The stamp the lists were read at (the one a pull names then); null where the server names none. */
  stamp?: string | null;
  /**
   * The workspaces whose tasks and countdown days the user may hold, read with the lists: own
   * ones, active shares and deleted ones whose records the user owns; null where the server
   * names none.
   */
  readable?: string[] | null;
}

/** The user's own workspaces, and the stamp the list was read at (null where the server names none). */
export interface WorkspaceList {
  workspaces: WorkspaceRecord[];
  stamp: string | null;
}

interface Envelope<T> {
  data: T;
  message?: string;
}

// Ids come from server replies and the screens; encoding keeps any odd character
// inside its own path segment.
function segment(id: string): string {
  return encodeURIComponent(id);
}

export function readWorkspace(entry: Record<string, unknown>): WorkspaceRecord | null {
  const id = idOf(entry.id);
  if (id === null) return null;
  const workspace: WorkspaceRecord = {
    ...entry,
    id,
    user_id: text(entry.user_id),
    name: text(entry.name),
    color: text(entry.color),
    created_at: numberOr(entry.created_at, 0),
    updated_at: numberOr(entry.updated_at, 0),
  };
  if (entry.shared_from !== undefined && typeof entry.shared_from !== 'string') delete workspace.shared_from;
  return workspace;
}

const statusOf = (value: unknown): ShareStatus => (value === 'active' ? 'active' : 'pending');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

export function readOwnedShare(entry: Record<string, unknown>): OwnedShare | null {
  const id = idOf(entry.id);
  const workspace = idOf(entry.workspace_id);
  if (id === null || workspace === null) return null;
  return { id, workspace_id: workspace, member_email: text(entry.member_email), status: statusOf(entry.status) };
}

export function readJoinedShare(entry: Record<string, unknown>): JoinedShare | null {
  const id = idOf(entry.id);
  const workspace = idOf(entry.workspace_id);
  if (id === null || workspace === null) return null;
  return {
    id,
    workspace_id: workspace,
    owner_user_id: text(entry.owner_user_id),
    workspace_name: textOrNull(entry.workspace_name),
    workspace_color: textOrNull(entry.workspace_color),
    owner_email: text(entry.owner_email),
    status: statusOf(entry.status),
    created_at: numberOr(entry.created_at, 0),
    updated_at: numberOr(entry.updated_at, 0),
  };
}

const stampOf = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export async function listWorkspaces(): Promise<WorkspaceList> {
  const reply = await apiClient.get<Envelope<{ sub_accounts?: unknown }>>('/sub-accounts');
  const data = objectOf(reply.data?.data);
  return { workspaces: entriesOf(data.sub_accounts, readWorkspace, 'workspaces'), stamp: stampOf(data.stamp) };
}

export async function createWorkspace(input: { name: string; color: string }): Promise<WorkspaceRecord> {
  const reply = await apiClient.post<Envelope<{ sub_account: WorkspaceRecord }>>('/sub-accounts', {
    name: input.name,
    color: input.color,
  });
  const created = objectOf(reply.data?.data).sub_account;
  // A reply without the new workspace must not pass as success: the list would hold a hole.
  const workspace = typeof objectOf(created).id === 'string' ? readWorkspace(objectOf(created)) : null;
  if (!workspace) throw new Error('服务器未返回新建的工作区');
  return workspace;
}

export async function deleteWorkspace(id: string): Promise<void> {
  await apiClient.delete(`/sub-accounts/${segment(id)}`);
}

export async function listShares(): Promise<ShareLists> {
  const reply = await apiClient.get<Envelope<Record<string, unknown> | null>>('/shares');
  const data = reply.data?.data;
  // Which shares ended is read from `joined`; a reply without it must not pass for
  // "no shares at all", or the page would purge workspaces that are still shared.
  if (!data || !Array.isArray(data.joined)) throw new Error('服务器返回的共享列表无效');
  const readable = data.readable_workspaces;
  return {
    owned: entriesOf(data.owned, readOwnedShare, 'shares'),
    joined: entriesOf(data.joined, readJoinedShare, 'shares'),
    stamp: stampOf(data.stamp),
    // Only a whole list may say what the device may hold: one that is not a list names nothing.
    readable: Array.isArray(readable) && readable.every((id) => typeof id === 'string') ? (readable as string[]) : null,
  };
}

export async function inviteToWorkspace(workspaceId: string, email: string): Promise<void> {
  await apiClient.post('/shares', { workspace_id: workspaceId, email });
}

export async function acceptShare(id: string): Promise<void> {
  await apiClient.post(`/shares/${segment(id)}/accept`);
}

export async function declineShare(id: string): Promise<void> {
  await apiClient.post(`/shares/${segment(id)}/decline`);
}

export async function revokeShare(id: string): Promise<void> {
  await apiClient.delete(`/shares/${segment(id)}`);
}
