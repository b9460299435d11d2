// Workspace (sub-account) and share calls of the sync server. Workspaces and shares
// are kept by the server through these endpoints, not through the outgoing queue.
import type { WorkspaceRecord } from '../db/types';
import { apiClient } from './client';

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

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function listWorkspaces(): Promise<WorkspaceRecord[]> {
  const reply = await apiClient.get<Envelope<{ sub_accounts?: unknown }>>('/sub-accounts');
  return listOf<WorkspaceRecord>(reply.data?.data?.sub_accounts);
}

export async function createWorkspace(input: { name: string; color: string }): Promise<WorkspaceRecord> {
  const reply = await apiClient.post<Envelope<{ sub_account: WorkspaceRecord }>>('/sub-accounts', {
    name: input.name,
    color: input.color,
  });
  const created = reply.data?.data?.sub_account;
  // A reply without the new workspace must not pass as success: the list would hold a hole.
  if (typeof created !== 'object' || created === null || typeof created.id !== 'string') {
    throw new Error('服务器未返回新建的工作区');
  }
  return created;
}

export async function deleteWorkspace(id: string): Promise<void> {
  await apiClient.delete(`/sub-accounts/${segment(id)}`);
}

export async function listShares(): Promise<ShareLists> {
  const reply = await apiClient.get<Envelope<Partial<ShareLists> | null>>('/shares');
  const data = reply.data?.data;
  // Which shares ended is read from `joined`; a reply without it must not pass for
  // "no shares at all", or the page would purge workspaces that are still shared.
  if (!data || !Array.isArray(data.joined)) throw new Error('服务器返回的共享列表无效');
  return { owned: listOf<OwnedShare>(data.owned), joined: data.joined };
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
