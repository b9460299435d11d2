// Timetable classes. Unlike the other kinds a new class does not follow the selected
// workspace: the timetable passes the workspace it shows, and without one the class
// belongs to the main workspace.

import { create } from 'zustand';
import { DEFAULT_CLASS_COLOR } from '../db/normalize';
import type { ClassRecord, WeekPattern } from '../db/types';
import { getRepository } from '../db/repository';
import { newId } from '../platform/ids';
import {
  listStore,
  type ListStoreState,
  registerRecordStore,
  sessionUserId,
  unlessNullish,
  workspaceMove,
} from './recordFamily';

export interface ClassDraft {
  name: string;
  weekday: number;
  period: number;
  start_time: string;
  end_time: string;
  location?: string | null;
  teacher?: string | null;
  color?: string | null;
  week_pattern?: WeekPattern | null;
  sub_account_id?: string | null;
}

export type ClassPatch = Partial<ClassDraft>;

export interface ClassStoreState extends ListStoreState<ClassRecord, ClassDraft, ClassPatch, ClassRecord> {
  classes: ClassRecord[];
}

/** The class under a patch: what the patch leaves out stays as held. */
function reviseClass(held: ClassRecord, patch: ClassPatch): ClassRecord {
  return {
    ...held,
    name: unlessNullish(patch.name, held.name),
    weekday: unlessNullish(patch.weekday, held.weekday),
    period: unlessNullish(patch.period, held.period),
    start_time: unlessNullish(patch.start_time, held.start_time),
    end_time: unlessNullish(patch.end_time, held.end_time),
    location: unlessNullish(patch.location, held.location),
    teacher: unlessNullish(patch.teacher, held.teacher),
    color: unlessNullish(patch.color, held.color),
    week_pattern: unlessNullish(patch.week_pattern, held.week_pattern),
    ...workspaceMove(patch),
    updated_at: Date.now(),
  };
}

export const useClassStore = create<ClassStoreState>()((set, get) => {
  const { writes, shared } = listStore('class', 'classes', () => getRepository().allClasses(), set, get, reviseClass);
  return {
    ...shared,

    async create(draft) {
      const now = Date.now();
      const record: ClassRecord = {
        id: newId(),
        user_id: sessionUserId(),
        name: draft.name,
        weekday: draft.weekday,
        period: draft.period,
        start_time: draft.start_time,
        end_time: draft.end_time,
        location: draft.location ?? '',
        teacher: draft.teacher ?? '',
        color: draft.color ?? DEFAULT_CLASS_COLOR,
        week_pattern: draft.week_pattern ?? 'all',
        sub_account_id: draft.sub_account_id ?? null,
        created_at: now,
        updated_at: now,
      };
      await writes.insert(record, 'head');
      return record;
    },
  };
});

registerRecordStore('class', useClassStore);
