// Waiting disagreements of the sync and their two resolutions.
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

export function conflictSummary(entity: EntityKind, theirs: MergeRecord): string {
  const value = theirs[SUMMARY_FIELD[entity]];
  return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
}
