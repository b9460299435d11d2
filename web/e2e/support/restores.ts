/**
 * A deleted record brought back the two ways the history dialog offers: from the device's own
 * history (its newest live snapshot, queued as a new version) and from the server's (the server
 * writes the version back, the device takes it as the server returns it).
 *
 *   await restoreFromLocalHistory(device, 'note', id);   // false when no live snapshot is held
 *   await restoreFromServerHistory(device, 'note', id);  // false when the server keeps none
 */
import { isTombstone, type EntityKind } from '../../core/db/types';
import type { MergeRecord } from '../../core/sync/merge';
import type { Device } from './devices';

export async function restoreFromLocalHistory(device: Device, kind: EntityKind, id: string): Promise<boolean> {
  const repo = device.m.repository.getRepository();
  const snapshot = (await repo.listSnapshots({ entity: kind, recordId: id })).find((s) => !isTombstone(s.snapshot));
  if (!snapshot) return false;
  const { record } = await repo.restoreSnapshot(snapshot.id!);
  await device.m.engine.useSyncStore.getState().restoreFromSnapshot(kind, record as unknown as MergeRecord);
  return true;
}

export async function restoreFromServerHistory(device: Device, kind: EntityKind, id: string): Promise<boolean> {
  const { fetchCloudHistory, restoreCloudHistory } = device.m.history;
  const items = await fetchCloudHistory({ entity: kind, entity_id: id });
  const live = items.find((item) => !isTombstone(JSON.parse(item.snapshot) as MergeRecord));
  if (!live) return false;
  const { entity, record } = await restoreCloudHistory(String(live.id));
  await device.m.engine.useSyncStore.getState().applyRestoredFromServer(entity, record as MergeRecord);
  return true;
}
