/**
 * A workspace one account shares with another, made through their own API calls:
 *
 *   const workspace = await sharedWorkspace(server, owner, member);   // its id; the member has accepted
 */
import { apiCall, type TestAccount } from './account';
import type { RunningServer } from './server';

async function api(server: Pick<RunningServer, 'apiBase'>, acct: TestAccount, method: 'GET' | 'POST', path: string, body?: unknown) {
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
