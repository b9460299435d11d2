// Notes; a new note goes to the head of the list.

import { create } from 'zustand';
import type { NoteRecord } from '../db/types';
import { getRepository } from '../db/repository';
import { newId } from '../platform/ids';
import {
  listStore,
  type ListStoreState,
  registerRecordStore,
  sessionUserId,
  unlessNullish,
  workspaceMove,
  workspaceOfDraft,
} from './recordFamily';

export interface NoteDraft {
  title: string;
  content: string;
  pinned?: boolean | null;
  sub_account_id?: string | null;
}

export type NotePatch = Partial<NoteDraft>;

export interface NoteStoreState extends ListStoreState<NoteRecord, NoteDraft, NotePatch> {
  notes: NoteRecord[];
}

export const useNoteStore = create<NoteStoreState>()((set, get) => {
  const { writes, shared } = listStore('note', 'notes', () => getRepository().allNotes(), set, get);
  return {
    ...shared,

    async create(draft) {
      const now = Date.now();
      const record: NoteRecord = {
        id: newId(),
        user_id: sessionUserId(),
        title: draft.title,
        content: draft.content,
        pinned: draft.pinned ?? false,
        sub_account_id: workspaceOfDraft(draft),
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
        ...workspaceMove(patch),
        updated_at: Date.now(),
      };
      await writes.replace(held, next);
    },
  };
});

registerRecordStore('note', useNoteStore);
