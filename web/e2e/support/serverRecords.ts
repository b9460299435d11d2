/**
 * Records on the sync server as another device of an account puts them there and reads them back,
 * through the account's own API calls (the records themselves come from core/testing/records.ts).
 *
 *   await pushRecords(server, acct, { tasks: [{ ...testTask(id, { user_id: acct.userId }), deleted_at: null }] });
 *   await pushTodaysTask(server, acct, { content: '项目会议', priority: 'high' });
 *   const tasks = await liveRecords(server, acct.accessToken, 'tasks');
 *   const note = await storedRecord(server, acct.accessToken, 'notes', id);   // its tombstone too
 */
import type { TaskRecord } from '../../core/db/types';
import type { MergeRecord } from '../../core/sync/merge';
import { todayYmd } from '../../core/domain/dates';
import { testTask } from '../../core/testing/records';
import { apiCall, type TestAccount } from './account';
import type { RunningServer } from './server';

const kinds = ['tasks', 'anniversaries', 'reminders', 'notes', 'class_schedules', 'habits', 'focus_sessions'] as const;
export type SyncKind = (typeof kinds)[number];

/** Pushes the given records (every kind left out goes as an empty list); throws unless the server takes them. */
export async function pushRecords(
  server: Pick<RunningServer, 'apiBase'>,
  acct: { accessToken: string },
  records: Partial<Record<SyncKind, unknown[]>>,
): Promise<void> {
  const batch = Object.fromEntries(kinds.map((kind) => [kind, records[kind] ?? []]));
  const res = await apiCall(server, 'POST', '/sync/push', batch, acct.accessToken);
  if (res.status !== 200) throw new Error(`push refused (${res.status}): ${JSON.stringify(res.body)}`);
}

/** Pushes a live task of today, written now, with the fields given (and a new id unless one is). */
export async function pushTodaysTask(
  server: Pick<RunningServer, 'apiBase'>,
  acct: Pick<TestAccount, 'userId' | 'accessToken'>,
  fields: Partial<TaskRecord>,
): Promise<void> {
  const now = Date.now();
  const task = testTask(fields.id ?? crypto.randomUUID(), {
    user_id: acct.userId,
    date: todayYmd(),
    created_at: now,
    updated_at: now,
    deleted_at: null,
    ...fields,
  });
  await pushRecords(server, acct, { tasks: [task] });
}

async function pulledRecords(server: Pick<RunningServer, 'apiBase'>, accessToken: string, kind: SyncKind): Promise<MergeRecord[]> {
  const res = await apiCall(server, 'POST', '/sync/pull', { since: 0 }, accessToken);
  if (res.status !== 200) throw new Error(`pull refused (${res.status}): ${JSON.stringify(res.body)}`);
  return (res.body.data?.[kind] ?? []) as MergeRecord[];
}

/** The server's live (not deleted) records of one kind for the session's account. */
export async function liveRecords(
  server: Pick<RunningServer, 'apiBase'>,
  accessToken: string,
  kind: SyncKind,
): Promise<Array<Record<string, unknown>>> {
  return (await pulledRecords(server, accessToken, kind)).filter((r) => !r.deleted_at);
}

/** The server's copy of one record, deleted or not; throws when it holds none. */
export async function storedRecord(
  server: Pick<RunningServer, 'apiBase'>,
  accessToken: string,
  kind: SyncKind,
  id: string,
): Promise<MergeRecord> {
  const record = (await pulledRecords(server, accessToken, kind)).find((r) => r.id === id);
  if (!record) throw new Error(`the server holds no ${kind} record ${id}`);
  return record;
}
