// Notes; a new note goes to the head of the list.

import { create } from 'zustand';
import type { NoteRecord } from '../db/types';
import { getRepository } from '../db/repository';
import { newId } from '../platform/ids';
import { registerReset } from '../session/resetRegistry';
import { registerStoreApplier } from '../sync/registry';
import { has, listWrites, selectedWorkspaceId, sessionUserId, unlessNullish } from './recordFamily';

export interface NoteDraft {
  title: string;
  content: string;
  pinned?: boolean | null;
  sub_account_id?: string | null;
}

export type NotePatch = Partial<NoteDraft>;

export interface NoteStoreState {
  notes: NoteRecord[];
  loaded: boolean;
  fetchAll: () => Promise<void>;
  create: (draft: NoteDraft) => Promise<void>;
  update: (id: string, patch: NotePatch) => Promise<void>;
  remove: (id: string) => Promise<void>;
  applyRecords: (records: readonly NoteRecord[]) => void;
  reset: () => void;
}

export const useNoteStore = create<NoteStoreState>()((set, get) => {
  const writes = listWrites(
    'note',
    () => get().notes,
    (notes) => set({ notes }),
  );
  return {
    notes: [],
    loaded: false,

    async fetchAll() {
      if (get().loaded) return;
      const notes = await getRepository().allNotes();
      set({ notes, loaded: true });
    },

    async create(draft) {
      const now = Date.now();
      const record: NoteRecord = {
        id: newId(),
        user_id: sessionUserId(),
        title: draft.title,
        content: draft.content,
        pinned: draft.pinned ?? false,
        sub_account_id: has(draft, 'sub_account_id')
          ? (draft.sub_account_id ?? null)
          : selectedWorkspaceId(),
        created_at: now,
        updated_at: now,
      };
      await writes.insert(record, 'head');
    },

    async update(id, patch) {
      const held = writes.find(id);
      if (!held) return;
      const next: NoteRecord = {
        ...held,
        title: patch.title as string,
        content: patch.content as string,
        pinned: unlessNullish(patch.pinned, held.pinned),
        ...(has(patch, 'sub_account_id') ? { sub_account_id: patch.sub_account_id ?? null } : {}),
        updated_at: Date.now(),
      };
      await writes.replace(held, next);
    },

    remove: (id) => writes.remove(id),

    applyRecords: (records) => writes.apply(records),

    reset() {
      set({ notes: [], loaded: false });
    },
  };
});

registerStoreApplier('note', (records) => useNoteStore.getState().applyRecords(records as NoteRecord[]));
registerReset(() => useNoteStore.getState().reset());
