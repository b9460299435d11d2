// The conflict list: every record whose sync found a disagreement, oldest first.
import { create } from 'zustand';
import { getRepository } from '../db/repository';
import { isTombstone } from '../db/types';
import { MERGE_BY_KIND, SYNC_FIELDS, UNITED_FIELD, applyMine, isDeletionConflict, plainValuesEqual, type MergeRecord } from '../sync/merge';
import { conflictSummary, type ConflictChoice, type ConflictEntry } from '../sync/conflicts';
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
      const current = (await getRepository().storedRecord(entry.entity, entry.recordId)) as MergeRecord | undefined;
      if (current && isDeletionConflict(entry.fields) && isTombstone(entry.theirs) && !isTombstone(current)) {
        // Brought back elsewhere since the deletion was shown, perhaps edited too, and pulled:
        // my version, made knowing none of it, is merged into the copy, not sent over it.
        const { merged, changed, asked } = overRevived(entry, current);
        if (changed) await useSyncStore.getState().enqueueEntity(entry.entity, { ...merged, updated_at: Date.now() });
        if (asked) get().push(asked);
        return;
      }
      const mine = mineOver(entry, current);
      if (current && isTombstone(mine) && !isTombstone(entry.ours)) {
        // Deleted elsewhere since the entry was shown: my version would go out as a deletion
        // the user never chose. The deletion is put to the user as a conflict of its own.
        get().push(deletionMeanwhile(entry, { ...mine, deleted_at: null }, current));
        return;
      }
      await useSyncStore.getState().enqueueEntity(entry.entity, { ...mine, updated_at: Date.now() });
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
  // A copy: after a deletion conflict applyMine hands back the entry's own version.
  const mine = { ...applyMine(entry.merged, entry.fields, entry.ours) } as Record<string, unknown>;
  const merged = entry.merged as Record<string, unknown>;
  const now = (current ?? merged) as Record<string, unknown>;
  for (const key of new Set([...Object.keys(merged), ...Object.keys(now)])) {
    if (key === 'updated_at' || plainValuesEqual(now[key], merged[key])) continue;
    // A field the copy lacks (a live copy from the server has no `deleted_at`) stays out, not
    // kept as an empty key that makes this device's copy differ from the server's.
    if (key in now) mine[key] = now[key];
    else delete mine[key];
  }
  // Kept over a deletion, my version holds my check-ins and rounds and those of the other
  // side's copy too: the merge joins them only with the user's choice.
  const united = UNITED_FIELD[entry.entity];
  if (united && isDeletionConflict(entry.fields) && !isTombstone(mine)) {
    for (const side of [entry.ours, entry.theirs]) mine[united.field] = united.unite(mine[united.field], side[united.field]) ?? mine[united.field];
  }
  return mine as MergeRecord;
}

/**
 * My version of a deletion conflict merged into the copy brought back since. What the other
 * side changed on the way back is not known field by field here (a title changed and set back
 * looks untouched), so every field I changed that the copy holds otherwise is asked, never
 * taken silently either way; the fields I left alone keep the copy's values, and my check-ins
 * and rounds, with the deleted copy's, join the copy's.
 */
function overRevived(entry: ConflictEntry, revived: MergeRecord): { merged: MergeRecord; changed: boolean; asked: ConflictEntry | null } {
  const mine = { ...entry.ours } as Record<string, unknown>;
  const united = UNITED_FIELD[entry.entity];
  if (united) mine[united.field] = united.unite(mine[united.field], entry.theirs[united.field]) ?? mine[united.field];
  const unknownSince = { theirs: new Set(SYNC_FIELDS[entry.entity]) };
  const { merged, conflicts, changed } = MERGE_BY_KIND[entry.entity](entry.base, mine as MergeRecord, revived, unknownSince);
  const asked =
    conflicts.length > 0
      ? { ...entry, summary: conflictSummary(entry.entity, revived), ours: mine as MergeRecord, theirs: revived, merged, fields: conflicts }
      : null;
  return { merged, changed, asked };
}

/** The entry that asks whether my version, alive, goes over the deletion stored since. */
function deletionMeanwhile(entry: ConflictEntry, mine: MergeRecord, deleted: MergeRecord): ConflictEntry {
  const { merged, conflicts } = MERGE_BY_KIND[entry.entity](entry.base, mine, deleted);
  return { ...entry, summary: conflictSummary(entry.entity, deleted), ours: mine, theirs: deleted, merged, fields: conflicts };
}

registerConflictList((entry) => useConflictStore.getState().push(entry));

export function clearConflicts(): void {
  useConflictStore.setState({ list: [] });
}
