// Habits: daily ones, or weekly ones with a target of 1 to 7 days a week, and the
// days checked in.

import { create } from 'zustand';
import { DEFAULT_HABIT_COLOR } from '../db/normalize';
import type { HabitRecord, HabitSchedule } from '../db/types';
import { getRepository } from '../db/repository';
import { newId } from '../platform/ids';
import {
  has,
  listStore,
  type ListStoreState,
  registerRecordStore,
  sessionUserId,
  unlessNullish,
  workspaceMove,
  workspaceOfDraft,
} from './recordFamily';

export interface HabitDraft {
  name?: string | null;
  color?: string | null;
  icon?: string | null;
  schedule?: HabitSchedule | null;
  weekly_target?: number | null;
  archived?: boolean | null;
  sub_account_id?: string | null;
}

export type HabitPatch = HabitDraft;

export interface HabitStoreState extends ListStoreState<HabitRecord, HabitDraft, HabitPatch, HabitRecord> {
  habits: HabitRecord[];
  /** Marks the day, or unmarks it when it was marked. */
  toggle: (id: string, date: string) => Promise<void>;
}

const defaultWeeklyTarget = 3;

/** A weekly habit asks for 1 to 7 days; a daily one has no target (0). */
function weeklyTargetFor(schedule: string, target: number | null | undefined): number {
  if (schedule !== 'weekly') return 0;
  const wanted = typeof target === 'number' && !Number.isNaN(target) ? target : defaultWeeklyTarget;
  return Math.min(7, Math.max(1, wanted));
}

/** The habit under a patch: what the patch leaves out stays as held. */
function reviseHabit(held: HabitRecord, patch: HabitPatch): HabitRecord {
  const schedule = unlessNullish(patch.schedule, held.schedule);
  return {
    ...held,
    name: unlessNullish(patch.name, held.name),
    color: unlessNullish(patch.color, held.color),
    archived: unlessNullish(patch.archived, held.archived),
    icon: has(patch, 'icon') ? (patch.icon as string) : held.icon,
    schedule,
    weekly_target: weeklyTargetFor(schedule, unlessNullish(patch.weekly_target, held.weekly_target)),
    ...workspaceMove(patch),
    updated_at: Date.now(),
  };
}

export const useHabitStore = create<HabitStoreState>()((set, get) => {
  const { writes, shared } = listStore('habit', 'habits', () => getRepository().allHabits(), set, get, reviseHabit);
  return {
    ...shared,

    async create(draft) {
      const now = Date.now();
      const schedule = draft.schedule ?? 'daily';
      const record: HabitRecord = {
        id: newId(),
        user_id: sessionUserId(),
        name: draft.name ?? '',
        color: draft.color ?? DEFAULT_HABIT_COLOR,
        icon: draft.icon ?? '',
        schedule,
        weekly_target: weeklyTargetFor(schedule, draft.weekly_target),
        records: {},
        archived: draft.archived ?? false,
        sub_account_id: workspaceOfDraft(draft),
        created_at: now,
        updated_at: now,
      };
      await writes.insert(record, 'end');
      return record;
    },

    async toggle(id, date) {
      const held = writes.find(id);
      if (!held) return;
      const records: Record<string, 1> = { ...(held.records ?? {}) };
      if (records[date] === 1) delete records[date];
      else records[date] = 1;
      await writes.replace(held, { ...held, records, updated_at: Date.now() });
    },
  };
});

registerRecordStore('habit', useHabitStore);
