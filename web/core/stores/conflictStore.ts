// The conflict list: every record whose sync found a disagreement, oldest first.
import { create } from 'zustand';
import { EndedWorkspaceError } from '../db/shareState';
import { isTombstone, updatedAtOf, type EntityKind } from '../db/types';
import { answerMine } from '../sync/answers';
import { carriedForward, joinedOnReturn, restated, withMyWrite, writtenHere } from '../sync/carryForward';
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
  /**
   * Puts the open questions of these records, and the answers waiting to be written, against
   * this device's own writes of them: what a write changed is my newer choice.
   */
  writtenHere(kind: EntityKind, records: readonly MergeRecord[]): void;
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
    // What the device wrote of the record meanwhile is folded into the answer (`writtenHere`).
    const decided: { asked: ConflictEntry | null } = { asked: null };
    set({ answering: [...get().answering, entry] });
    filedSince.set(entry.id, entry.merged);
    const waiting = () => get().answering.find((e) => e.id === entry.id) ?? entry;
    try {
      await useSyncStore.getState().enqueueOnStored(entry.entity, entry.recordId, (stored) => {
        const { write, asked } = answerMine(waiting(), stored);
        decided.asked = asked;
        return write && { ...write, updated_at: Date.now() };
      });
    } catch (error) {
      // A record whose workspace's share ended meanwhile is gone from this device: nothing is left to ask.
      if (!(error instanceof EndedWorkspaceError)) set({ list: [waiting(), ...get().list] });
      throw error;
    } finally {
      const answered = waiting();
      set({ answering: get().answering.filter((e) => e !== answered) });
      if (!get().answering.some((e) => e.id === entry.id)) filedSince.delete(entry.id);
    }
    if (decided.asked) get().push(decided.asked);
  },

  storedNow(kind, records) {
    for (const record of records) if (filedSince.has(`${kind}:${record.id}`)) filedSince.set(`${kind}:${record.id}`, record);
    putAgainst(kind, records, restated);
  },

  writtenHere(kind, records) {
    // An answer waiting for its write stays made from the copy it was given on (what the copy
    // gained since is merged or asked then), with my side as it stands when it is written: what
    // I wrote meanwhile, over the copy filed before it, is my newer choice; my deletion settles it.
    const answering = get().answering;
    const written = new Map(records.map((record) => [`${kind}:${record.id}`, record]));
    if (answering.some((e) => written.has(e.id))) {
      set({
        answering: answering.map((e) => {
          const record = written.get(e.id);
          if (!record) return e;
          const since = filedSince.get(e.id) ?? e.merged;
          filedSince.set(e.id, record);
          if (isTombstone(record) && !isTombstone(since)) return { ...e, ours: record, merged: record, fields: [] };
          return withMyWrite(e, record, since);
        }),
      });
    }
    putAgainst(kind, records, writtenHere);
  },
}));

/** Per answer waiting for its write (by entry id), the newest copy of its record filed since it was given. */
const filedSince = new Map<string, MergeRecord>();

/**
 * Puts the open questions of these records against the copies stored of them, each as `against`
 * restates it; check-ins of mine kept over a deletion join a copy brought back.
 */
function putAgainst(
  kind: EntityKind,
  records: readonly MergeRecord[],
  against: (entry: ConflictEntry, stored: MergeRecord) => ConflictEntry | null,
): void {
  const { list, push } = useConflictStore.getState();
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
    now.set(entry, against(asked, record));
  }
  if (now.size === 0) return;
  useConflictStore.setState({ list: list.flatMap((e) => (now.has(e) ? (now.get(e) ?? []) : [e])) });
  // My check-ins kept over a deletion join the copy brought back, written like any edit of it;
  // where that write fails, the deletion is asked again, so "mine" can still bring them.
  for (const entry of joining) {
    useSyncStore
      .getState()
      .enqueueOnStored(entry.entity, entry.recordId, (stored) => {
        const joined = stored ? joinedOnReturn(entry, stored) : null;
        return joined ? { ...joined, updated_at: Date.now() } : null;
      })
      .catch(() => push(entry));
  }
}

/** The very copy the question is shown against, stored again. */
function sameCopy(kind: EntityKind, shown: MergeRecord, stored: MergeRecord): boolean {
  return updatedAtOf(shown) === updatedAtOf(stored) && sameSyncContent(kind, shown, stored);
}

registerConflictList({
  show: (entry) => useConflictStore.getState().push(entry),
  storedNow: (kind, records) => useConflictStore.getState().storedNow(kind, records),
  writtenHere: (kind, records) => useConflictStore.getState().writtenHere(kind, records),
});

export function clearConflicts(): void {
  useConflictStore.setState({ list: [], answering: [] });
  filedSince.clear();
}
