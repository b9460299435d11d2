// Countdown days. Written like every record kind: in memory first, then through the
// sync engine; the in-memory change stays when the write fails.

import { create } from 'zustand';
import type {
  AnniversaryCategory,
  AnniversaryRecord,
  AnniversaryRuleKind,
  CalendarKind,
} from '../db/types';
import { DEFAULT_COUNTDOWN_COLOR } from '../db/normalize';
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

export interface AnniversaryDraft {
  title: string;
  target_date: string;
  rules: AnniversaryRuleKind[];
  color?: string | null;
  category?: AnniversaryCategory | null;
  calendar?: CalendarKind | null;
  sub_account_id?: string | null;
}

export type AnniversaryPatch = Partial<AnniversaryDraft>;

export interface AnniversaryStoreState
  extends ListStoreState<AnniversaryRecord, AnniversaryDraft, AnniversaryPatch, AnniversaryRecord> {
  anniversaries: AnniversaryRecord[];
}

/** The countdown day under a patch: what the patch leaves out stays as held. */
function reviseAnniversary(held: AnniversaryRecord, patch: AnniversaryPatch): AnniversaryRecord {
  return {
    ...held,
    title: unlessNullish(patch.title, held.title),
    target_date: unlessNullish(patch.target_date, held.target_date),
    rules: unlessNullish(patch.rules, held.rules),
    color: unlessNullish(patch.color, held.color),
    category: unlessNullish(patch.category, held.category),
    calendar: unlessNullish(patch.calendar, unlessNullish(held.calendar, 'solar' as const)),
    ...workspaceMove(patch),
    updated_at: Date.now(),
  };
}

export const useAnniversaryStore = create<AnniversaryStoreState>()((set, get) => {
  const { writes, shared } = listStore(
    'anniversary',
    'anniversaries',
    () => getRepository().allAnniversaries(),
    set,
    get,
    reviseAnniversary,
  );
  return {
    ...shared,

    async create(draft) {
      const now = Date.now();
      const record: AnniversaryRecord = {
        id: newId(),
        user_id: sessionUserId(),
        title: draft.title,
        target_date: draft.target_date,
        rules: draft.rules,
        color: draft.color ?? DEFAULT_COUNTDOWN_COLOR,
        category: draft.category ?? 'default',
        calendar: draft.calendar ?? 'solar',
        sub_account_id: workspaceOfDraft(draft),
        created_at: now,
        updated_at: now,
      };
      await writes.insert(record, 'end');
      return record;
    },
  };
});

registerRecordStore('anniversary', useAnniversaryStore);
