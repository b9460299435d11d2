/**
 * Workspaces made, shared and unshared through the accounts' own API calls:
 *
 *   const workspace = await sharedWorkspace(server, owner, member);   // its id; the member has accepted
 *   const own = await makeWorkspace(server, account, '工作');          // an own workspace's id
 *   await endShare(server, owner, workspace);                         // the owner revokes the share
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
  await api(server, owner, 'POST', '/shares', { workspace_id: workspace, email: member.email });
  const shares = await api(server, member, 'GET', '/shares');
  const joined = (shares.joined as Array<{ id: string; workspace_id: string }>).find((s) => s.workspace_id === workspace)!;
  await api(server, member, 'POST', `/shares/${joined.id}/accept`);
  return workspace;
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
