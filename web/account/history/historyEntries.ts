// The versions of either tab in one shape, each with its own restore (and, locally, removal).
import { isAxiosError } from 'axios';
import { errorMessage } from '../../core/api/errors';
import { fetchCloudHistory, restoreCloudHistory } from '../../core/api/history';
import { getRepository } from '../../core/db/repository';
import type { EntityKind, SnapshotRow } from '../../core/db/types';
import { useSyncStore } from '../../core/stores/syncStore';
import type { MergeRecord } from '../../core/sync/merge';
import { historyItemSummary, recordSummary } from './historyText';

export interface HistoryFilter {
  entity: EntityKind;
  recordId: string;
}

export interface HistoryEntry {
  key: string;
  entity: string;
  summary: string;
  isDelete: boolean;
  createdAt: number;
  restore: () => Promise<void>;
  remove?: () => Promise<void>;
}

export type HistoryTabName = 'local' | 'cloud';

function localEntry(row: SnapshotRow): HistoryEntry {
  const id = row.id ?? 0;
  return {
    key: String(id),
    entity: row.entity,
    summary: recordSummary(row.entity, row.snapshot as unknown as Record<string, unknown>),
    isDelete: row.reason === 'delete',
    createdAt: row.createdAt,
    restore: async () => {
      const { entity, record } = await getRepository().restoreSnapshot(id);
      await useSyncStore.getState().restoreFromSnapshot(entity, record as unknown as MergeRecord);
    },
    remove: () => getRepository().deleteSnapshot(id),
  };
}

export async function loadHistory(tab: HistoryTabName, filter: HistoryFilter | undefined): Promise<HistoryEntry[]> {
  if (tab === 'local') {
    const rows = await getRepository().listSnapshots(filter ? { entity: filter.entity, recordId: filter.recordId } : null);
    return rows.map(localEntry);
  }
  const items = await fetchCloudHistory({ entity: filter?.entity, entity_id: filter?.recordId });
  return items.map((item) => ({
    key: String(item.id),
    entity: item.entity,
    summary: historyItemSummary(item),
    isDelete: item.action === 'delete',
    createdAt: item.created_at,
    restore: async () => {
      const { entity, record } = await restoreCloudHistory(String(item.id));
      await useSyncStore.getState().applyRestoredFromServer(entity, record as MergeRecord);
    },
  }));
}

/** A request failure in the client's words; any other failure by its own message. */
export function restoreFailureText(failure: unknown): string {
  if (isAxiosError(failure)) return errorMessage(failure);
  return failure instanceof Error && failure.message ? failure.message : '恢复失败';
}
