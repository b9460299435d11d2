// The server-side search over the user's tasks, reminders and countdown days. The local
// database is never searched: the server's view over every device is the one that counts.
import type { AnniversaryRecord, ReminderRecord, TaskRecord } from '../db/types';
import { apiClient } from './client';

export interface SearchResultSet {
  tasks: TaskRecord[];
  reminders: ReminderRecord[];
  anniversaries: AnniversaryRecord[];
}

export const emptySearchResult: SearchResultSet = { tasks: [], reminders: [], anniversaries: [] };

/** GET "/search"; a reply missing a kind reads as no match of that kind. */
export async function searchServer(query: string, limit = 50): Promise<SearchResultSet> {
  const reply = await apiClient.get<{ data?: Partial<SearchResultSet> | null }>('/search', { params: { q: query, limit } });
  const data = reply.data?.data ?? {};
  return {
    tasks: Array.isArray(data.tasks) ? data.tasks : [],
    reminders: Array.isArray(data.reminders) ? data.reminders : [],
    anniversaries: Array.isArray(data.anniversaries) ? data.anniversaries : [],
  };
}
