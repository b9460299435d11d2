// The conflict list: every record whose sync found a disagreement, oldest first.
import { create } from 'zustand';
import { updatedAtOf, type EntityKind } from '../db/types';
import { answerMine } from '../sync/answers';
import { carriedForward, joinedOnReturn, restated } from '../sync/carryForward';
import { sameSyncContent, type MergeRecord } from '../sync/merge';
import type { ConflictChoice, ConflictEntry } from '../sync/conflicts';
import { registerConflictList } from '../sync/registry';
import { useSyncStore } from './syncStore';

export type { ConflictChoice, ConflictEntry } from '../sync/conflicts';

interface ConflictState {
  list: ConflictEntry[];
  /** Entries answered "mine" whose answer is being written: their records are not settled yet. */
  answering: ConflictEntry[];
  /**
   * Replaces any entry of the same record and appends the new one, with every question of the
   * replaced entry that the new one does not ask itself.
   */
  push(entry: ConflictEntry): void;
  resolve(id: string, choice: ConflictChoice): Promise<void>;
  /** Puts the open questions of these records against the copies now stored of them. */
  storedNow(kind: EntityKind, records: readonly MergeRecord[]): void;
}

const sameRecord = (a: ConflictEntry, b: ConflictEntry) => a.entity === b.entity && a.recordId === b.recordId;

export const useConflictStore = create<ConflictState>()((set, get) => ({
  list: [],
  answering: [],

  push(entry) {
    const list = get().list;
    const older = list.find((e) => sameRecord(e, entry));
    set({ list: [...list.filter((e) => !sameRecord(e, entry)), older ? carriedForward(older, entry) : entry] });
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
    // Decided in the write that stores it, against the copy stored then: a version filed while
    // the answer waited for its turn (a pull during an import) is asked about, never overwritten.
    const decided: { asked: ConflictEntry | null } = { asked: null };
    set({ answering: [...get().answering, entry] });
    try {
      await useSyncStore.getState().enqueueOnStored(entry.entity, entry.recordId, (stored) => {
        const { write, asked } = answerMine(entry, stored);
        decided.asked = asked;
        return write && { ...write, updated_at: Date.now() };
      });
    } catch (error) {
      set({ list: [entry, ...get().list] });
      throw error;
    } finally {
      set({ answering: get().answering.filter((e) => e !== entry) });
    }
    if (decided.asked) get().push(decided.asked);
  },

  storedNow(kind, records) {
    const list = get().list;
    if (list.length === 0) return;
    const open = new Map(list.filter((e) => e.entity === kind).map((e) => [e.recordId, e]));
    if (open.size === 0) return;
    const now = new Map<ConflictEntry, ConflictEntry | null>();
    const joining: ConflictEntry[] = [];
    for (const record of records) {
      const entry = open.get(record.id);
      if (!entry || sameCopy(kind, entry.merged, record)) continue;
      const asked = now.get(entry) ?? entry;
      if (joinedOnReturn(asked, record)) joining.push(asked);
      now.set(entry, restated(asked, record));
    }
    if (now.size === 0) return;
    set({ list: list.flatMap((e) => (now.has(e) ? (now.get(e) ?? []) : [e])) });
    // My check-ins kept over a deletion join the copy brought back, written like any edit of it;
    // where that write fails, the deletion is asked again, so "mine" can still bring them.
    for (const entry of joining) {
      useSyncStore
        .getState()
        .enqueueOnStored(entry.entity, entry.recordId, (stored) => {
          const joined = stored ? joinedOnReturn(entry, stored) : null;
          return joined ? { ...joined, updated_at: Date.now() } : null;
        })
        .catch(() => get().push(entry));
    }
  },
}));

/** The very copy the question is shown against, stored again. */
function sameCopy(kind: EntityKind, shown: MergeRecord, stored: MergeRecord): boolean {
  return updatedAtOf(shown) === updatedAtOf(stored) && sameSyncContent(kind, shown, stored);
}

registerConflictList({
  show: (entry) => useConflictStore.getState().push(entry),
  storedNow: (kind, records) => useConflictStore.getState().storedNow(kind, records),
});

export function clearConflicts(): void {
  useConflictStore.setState({ list: [], answering: [] });
}
