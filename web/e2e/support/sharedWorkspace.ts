/**
 * Workspaces made, shared and unshared through the accounts' own API calls:
 *
 *   const workspace = await sharedWorkspace(server, owner, member);   // its id; the member has accepted
 *   const own = await makeWorkspace(server, account, '工作');          // an own workspace's id
 *   await endShare(server, owner, workspace);                         // the owner revokes the share
 *   await shareWith(server, owner, member, workspace);                // invites again; the member accepts
 */
import { apiCall, type TestAccount } from './account';
import type { RunningServer } from './server';

async function api(server: Pick<RunningServer, 'apiBase'>, acct: TestAccount, method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown) {
  const res = await apiCall(server, method, path, body, acct.accessToken);
  if (res.status !== 200) throw new Error(`${method} ${path} refused (${res.status}): ${JSON.stringify(res.body)}`);
  return (res.body as { data: Record<string, unknown> }).data;
}

/** The owner makes a workspace and shares it; the member accepts. Returns its id. */
export async function sharedWorkspace(
  server: Pick<RunningServer, 'apiBase'>,
  owner: TestAccount,
  member: TestAccount,
  name = '家庭',
): Promise<string> {
  const created = await api(server, owner, 'POST', '/sub-accounts', { name, color: '#0d9488' });
  const workspace = (created.sub_account as { id: string }).id;
  await shareWith(server, owner, member, workspace);
  return workspace;
}

/** The owner invites the member to the workspace (again, after a share ended); the member accepts, as another device of theirs would. */
export async function shareWith(server: Pick<RunningServer, 'apiBase'>, owner: TestAccount, member: TestAccount, workspace: string): Promise<void> {
  await invite(server, owner, member, workspace);
  const shares = await api(server, member, 'GET', '/shares');
  const joined = (shares.joined as Array<{ id: string; workspace_id: string; status: string }>).find((s) => s.workspace_id === workspace && s.status === 'pending')!;
  await api(server, member, 'POST', `/shares/${joined.id}/accept`);
}

/** The owner invites the member to the workspace; the invitation waits for the member's answer. */
export async function invite(server: Pick<RunningServer, 'apiBase'>, owner: TestAccount, member: TestAccount, workspace: string): Promise<void> {
  await api(server, owner, 'POST', '/shares', { workspace_id: workspace, email: member.email });
}

/** The owner deletes the workspace. */
export async function deleteWorkspace(server: Pick<RunningServer, 'apiBase'>, owner: TestAccount, workspace: string): Promise<void> {
  await api(server, owner, 'DELETE', `/sub-accounts/${workspace}`);
}

/** The account makes a workspace of its own. Returns its id. */
export async function makeWorkspace(server: Pick<RunningServer, 'apiBase'>, acct: TestAccount, name: string): Promise<string> {
  const created = await api(server, acct, 'POST', '/sub-accounts', { name, color: '#3b82f6' });
  return (created.sub_account as { id: string }).id;
}

/** The owner ends the share of the workspace. */
export async function endShare(server: Pick<RunningServer, 'apiBase'>, owner: TestAccount, workspace: string): Promise<void> {
  const shares = await api(server, owner, 'GET', '/shares');
  const share = (shares.owned as Array<{ id: string; workspace_id: string }>).find((s) => s.workspace_id === workspace)!;
  await api(server, owner, 'DELETE', `/shares/${share.id}`);
}
