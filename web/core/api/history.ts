// The sync server's history of the user's records: listed per record or for all, restored by id.
import type { EntityKind } from '../db/types';
import { apiClient } from './client';

/** One earlier version kept by the server; `snapshot` is the record as JSON text. */
export interface HistoryItem {
  id: string;
  entity: EntityKind;
  action: string;
  created_at: number;
  snapshot: string;
}

export interface RestoredRecord {
  entity: EntityKind;
  record: Record<string, unknown> & { id: string; updated_at: number };
}

interface Envelope<T> {
  data: T;
}

export async function fetchCloudHistory(params: { entity?: string | null; entity_id?: string | null }): Promise<HistoryItem[]> {
  const reply = await apiClient.get<Envelope<{ items?: unknown }>>('/history', { params });
  const items = reply.data?.data?.items;
  return Array.isArray(items) ? (items as HistoryItem[]) : [];
}

/** The id is encoded, so no id can reach another path of the server. */
export async function restoreCloudHistory(id: string): Promise<RestoredRecord> {
  const reply = await apiClient.post<Envelope<RestoredRecord>>(`/history/${encodeURIComponent(id)}/restore`);
  return reply.data.data;
}
