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

/** The note under a patch: what the patch leaves out stays as held. */
function reviseNote(held: NoteRecord, patch: NotePatch): NoteRecord {
  return {
    ...held,
    title: unlessNullish(patch.title, held.title),
    content: unlessNullish(patch.content, held.content),
    pinned: unlessNullish(patch.pinned, held.pinned),
    ...workspaceMove(patch),
    updated_at: Date.now(),
  };
}

export const useNoteStore = create<NoteStoreState>()((set, get) => {
  const { writes, shared } = listStore('note', 'notes', () => getRepository().allNotes(), set, get, reviseNote);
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
  };
});

registerRecordStore('note', useNoteStore);
