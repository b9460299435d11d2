// Waiting disagreements of the sync and their two resolutions.
import { text } from '../db/normalize';
import type { EntityKind } from '../db/types';
import type { FieldConflict, MergeRecord } from './merge';

export interface ConflictEntry {
  /** entity + ":" + record id */
  id: string;
  entity: EntityKind;
  recordId: string;
  /** A short text of the server's version. */
  summary: string;
  /** The queued version that was pushed. */
  ours: MergeRecord;
  /** The server's version. */
  theirs: MergeRecord;
  /** The merge result as the merge returned it. */
  merged: MergeRecord;
  base: MergeRecord | null;
  fields: FieldConflict[];
}

export type ConflictChoice = 'mine' | 'theirs';

/** What each kind is called on screen. */
export const ENTITY_LABELS: Readonly<Record<EntityKind, string>> = {
  task: '任务',
  anniversary: '纪念日',
  reminder: '提醒',
  note: '笔记',
  class: '课程',
  habit: '习惯',
  focus: '专注记录',
};

/** The field whose text names a record of each kind in the conflict list. */
export const SUMMARY_FIELD: Readonly<Record<EntityKind, string>> = {
  task: 'content',
  anniversary: 'title',
  reminder: 'content',
  note: 'title',
  class: 'name',
  habit: 'name',
  focus: 'date',
};

/** The naming field's text; never throws, whatever the copy holds (an object reads as ""). */
export function conflictSummary(entity: EntityKind, theirs: MergeRecord): string {
  return text(theirs[SUMMARY_FIELD[entity]]);
}
