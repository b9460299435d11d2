// Reminders. Besides the family's actions the reminder engine books each firing
// through `advance`, which does not wait for the write.

import { create } from 'zustand';
import type { RecurrenceRule, ReminderRecord } from '../db/types';
import { getRepository } from '../db/repository';
import { newId } from '../platform/ids';
import {
  advanceDaysOf,
  has,
  listStore,
  type ListStoreState,
  registerRecordStore,
  sessionUserId,
  unlessNullish,
  workspaceMove,
  workspaceOfDraft,
} from './recordFamily';

export interface ReminderDraft {
  content: string;
  trigger_at: number;
  recurrence?: RecurrenceRule | null;
  count?: number | null;
  advance_days?: number[] | null;
  sub_account_id?: string | null;
}

export type ReminderPatch = Partial<ReminderDraft>;

export type ReminderAdvance = Partial<ReminderRecord>;

export interface ReminderStoreState extends ListStoreState<ReminderRecord, ReminderDraft, ReminderPatch> {
  reminders: ReminderRecord[];
  /** The reminder engine's bookkeeping after a firing; the write is not awaited. */
  advance: (id: string, patch: ReminderAdvance) => void;
}

/** The reminder under a patch: what the patch leaves out stays as held. */
function reviseReminder(held: ReminderRecord, patch: ReminderPatch): ReminderRecord {
  const rule = has(patch, 'recurrence') ? (patch.recurrence ?? '') : held.recurrence;
  const count = !rule ? null : has(patch, 'count') ? (patch.count ?? null) : held.count;
  // Raising the count past what has fired, or making it unlimited, brings a
  // finished series back to life.
  const reopen = !!rule && (count === null || count > held.fired_count);
  return {
    ...held,
    content: unlessNullish(patch.content, held.content),
    trigger_at: unlessNullish(patch.trigger_at, held.trigger_at),
    recurrence: rule,
    count,
    finished: reopen ? false : held.finished,
    advance_days: has(patch, 'advance_days') ? advanceDaysOf(patch.advance_days) : (held.advance_days ?? []),
    ...workspaceMove(patch),
    updated_at: Date.now(),
  };
}

export const useReminderStore = create<ReminderStoreState>()((set, get) => {
  const { writes, shared } = listStore(
    'reminder',
    'reminders',
    () => getRepository().allReminders(),
    set,
    get,
    reviseReminder,
  );
  return {
    ...shared,

    async create(draft) {
      const now = Date.now();
      const record: ReminderRecord = {
        id: newId(),
        user_id: sessionUserId(),
        content: draft.content,
        trigger_at: draft.trigger_at,
        recurrence: draft.recurrence ?? '',
        count: draft.count ?? null,
        fired_count: 0,
        finished: false,
        advance_days: advanceDaysOf(draft.advance_days),
        sub_account_id: workspaceOfDraft(draft),
        created_at: now,
        updated_at: now,
      };
      await writes.insert(record, 'end');
    },

    advance(id, patch) {
      const held = writes.find(id);
      if (!held) return;
      const next: ReminderRecord = { ...held, ...patch, updated_at: Date.now() };
      // A lost bookkeeping write only means the reminder may fire once more after a reload.
      writes.replace(held, next).catch(() => {});
    },
  };
});

registerRecordStore('reminder', useReminderStore);
