// The sync server's history of the user's records: listed per record or for all, restored by id.
import { normalizeRecord } from '../db/normalize';
import { ENTITY_KINDS, type EntityKind } from '../db/types';
import { apiClient } from './client';
import { entriesOf, idOf, numberOr, objectOf, text } from './reply';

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

function entityOf(value: unknown): EntityKind | null {
  return ENTITY_KINDS.includes(value as EntityKind) ? (value as EntityKind) : null;
}

/** An item of the list; one without an id or of no known kind is left out. */
export function readHistoryItem(item: Record<string, unknown>): HistoryItem | null {
  const id = idOf(item.id);
  const entity = entityOf(item.entity);
  if (id === null || entity === null) return null;
  const snapshot = typeof item.snapshot === 'string' ? item.snapshot : JSON.stringify(item.snapshot ?? null);
  return { id, entity, action: text(item.action), created_at: numberOr(item.created_at, 0), snapshot };
}

export async function fetchCloudHistory(params: { entity?: string | null; entity_id?: string | null }): Promise<HistoryItem[]> {
  const reply = await apiClient.get<Envelope<{ items?: unknown }>>('/history', { params });
  return entriesOf(objectOf(reply.data?.data).items, readHistoryItem, 'history');
}

/** The restored version, normalised as its kind's records are; a reply without one fails. */
export function readRestored(data: unknown): RestoredRecord {
  const { entity, record } = objectOf(data);
  const kind = entityOf(entity);
  const sound = kind ? normalizeRecord(kind, record) : null;
  if (!kind || !sound) throw new Error('服务器返回的记录无效');
  return { entity: kind, record: sound as unknown as RestoredRecord['record'] };
}

/** The id is encoded, so no id can reach another path of the server. */
export async function restoreCloudHistory(id: string): Promise<RestoredRecord> {
  const reply = await apiClient.post<Envelope<unknown>>(`/history/${encodeURIComponent(id)}/restore`);
  return readRestored(reply.data?.data);
}
