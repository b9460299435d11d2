// The conflict list: every record whose sync found a disagreement, oldest first.
import { create } from 'zustand';
import { getRepository } from '../db/repository';
import { applyMine, plainValuesEqual, type MergeRecord } from '../sync/merge';
import type { ConflictChoice, ConflictEntry } from '../sync/conflicts';
import { registerConflictList } from '../sync/registry';
import { useSyncStore } from './syncStore';

export type { ConflictChoice, ConflictEntry } from '../sync/conflicts';

interface ConflictState {
  list: ConflictEntry[];
  /** Replaces any entry of the same record and appends the new one. */
  push(entry: ConflictEntry): void;
  resolve(id: string, choice: ConflictChoice): Promise<void>;
}

export const useConflictStore = create<ConflictState>()((set, get) => ({
  list: [],

  push(entry) {
    set({
      list: [
        ...get().list.filter((e) => !(e.entity === entry.entity && e.recordId === entry.recordId)),
        entry,
      ],
    });
  },

  async resolve(id, choice) {
    const entry = get().list.find((e) => e.id === id);
    if (!entry) return;
    // Gone at once, so a second click on the same entry finds nothing.
    set({ list: get().list.filter((e) => e !== entry) });
    // "theirs": the server's version is already stored and shown, and its queue row is gone.
    if (choice !== 'mine') return;
    try {
      const current = await getRepository().storedRecord(entry.entity, entry.recordId);
      const record = { ...mineOver(entry, current as MergeRecord | undefined), updated_at: Date.now() };
      await useSyncStore.getState().enqueueEntity(entry.entity, record);
    } catch (error) {
      set({ list: [entry, ...get().list] });
      throw error;
    }
  },
}));

/**
 * "Mine" over the copy as stored now: my values of the conflicting fields on the merge, except
 * where an edit made since the conflict (or a later pull) changed a field again; that stays.
 */
function mineOver(entry: ConflictEntry, current: MergeRecord | undefined): MergeRecord {
  const mine = applyMine(entry.merged, entry.fields, entry.ours) as Record<string, unknown>;
  if (!current) return mine as MergeRecord;
  const merged = entry.merged as Record<string, unknown>;
  const now = current as Record<string, unknown>;
  for (const key of new Set([...Object.keys(merged), ...Object.keys(now)])) {
    if (key !== 'updated_at' && !plainValuesEqual(now[key], merged[key])) mine[key] = now[key];
  }
  return mine as MergeRecord;
}

registerConflictList((entry) => useConflictStore.getState().push(entry));

export function clearConflicts(): void {
  useConflictStore.setState({ list: [] });
}
