// The server-side search over the user's tasks, reminders and countdown days. The local
// database is never searched: the server's view over every device is the one that counts.
import { soundRecords } from '../db/normalize';
import type { AnniversaryRecord, ReminderRecord, TaskRecord } from '../db/types';
import { apiClient } from './client';

export interface SearchResultSet {
  tasks: TaskRecord[];
  reminders: ReminderRecord[];
  anniversaries: AnniversaryRecord[];
}

export const emptySearchResult: SearchResultSet = { tasks: [], reminders: [], anniversaries: [] };

/**
 * GET "/search"; a reply missing a kind reads as no match of that kind. The matches include
 * records other accounts pushed to shared workspaces, stored by the server as they came: each
 * passes its kind's normaliser, and one that cannot be made sound is left out.
 */
export async function searchServer(query: string, limit = 50): Promise<SearchResultSet> {
  const reply = await apiClient.get<{ data?: unknown }>('/search', { params: { q: query, limit } });
  return readSearchReply(reply.data?.data);
}

export function readSearchReply(data: unknown): SearchResultSet {
  const lists = (data && typeof data === 'object' ? data : {}) as Record<string, unknown>;
  return {
    tasks: soundRecords('task', lists.tasks, 'search'),
    reminders: soundRecords('reminder', lists.reminders, 'search'),
    anniversaries: soundRecords('anniversary', lists.anniversaries, 'search'),
  };
}
