// The conflict list: every record whose sync found a disagreement, oldest first.
import { create } from 'zustand';
import { getRepository } from '../db/repository';
import { answerMine } from '../sync/answers';
import type { MergeRecord } from '../sync/merge';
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
    // "mine" is one rule for every question: merged into the copy as stored now, it goes where
    // the copy has not changed since the question, and what changed meanwhile is asked again.
    if (choice !== 'mine') return;
    try {
      const stored = (await getRepository().storedRecord(entry.entity, entry.recordId)) as MergeRecord | undefined;
      const { write, asked } = answerMine(entry, stored);
      if (write) await useSyncStore.getState().enqueueEntity(entry.entity, { ...write, updated_at: Date.now() });
      if (asked) get().push(asked);
    } catch (error) {
      set({ list: [entry, ...get().list] });
      throw error;
    }
  },
}));

registerConflictList((entry) => useConflictStore.getState().push(entry));

export function clearConflicts(): void {
  useConflictStore.setState({ list: [] });
}
