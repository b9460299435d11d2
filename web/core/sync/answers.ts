// The answer "mine" to a conflict, merged into the copy as stored when the user gives it.
import { isTombstone, updatedAtOf } from '../db/types';
import { conflictSummary, type ConflictEntry } from './conflicts';
import { applyMine, changedSince, DELETE_FIELD, isDeletionConflict, SYNC_FIELDS, sameSyncContent, threeWayMerge, UNITED_FIELD, type MergeRecord } from './merge';

export interface Answered {
  /** The version to store and queue (stamped by the caller), or null where nothing goes out. */
  write: MergeRecord | null;
  /** What is put to the user again, against the copy as stored now, or null. */
  asked: ConflictEntry | null;
}

/**
 * "Mine" is an edit of the copy the question was shown against (`entry.merged`): my value of each
 * field asked about, or, for a deletion question, my side's life (alive with the fields I had
 * changed, or deleted). Like any edit it is merged into the copy stored now, from the copy it was
 * made on: my choice goes where the copy has not changed that field since the question was shown;
 * where it has (edited, restored), that field is asked again; where the copy was deleted or brought
 * back since, the deletion is asked again, or, brought back, every field I answer that the copy
 * holds otherwise (what changed on its way back is not known field by field). A deletion goes out
 * only over the very copy it was asked against, so it never becomes a revival, nor a deletion of a
 * copy the user never saw. Everything else of the copy stays as stored: no field of mine that I
 * did not answer is sent.
 */
export function answerMine(entry: ConflictEntry, stored: MergeRecord | undefined): Answered {
  const shown = entry.merged;
  const now = stored ?? shown;
  const answer = answerOn(entry);
  const askAgain = (merged: MergeRecord, fields: ConflictEntry['fields']): ConflictEntry => ({
    ...entry,
    summary: conflictSummary(entry.entity, now),
    ours: answer,
    theirs: now,
    merged,
    base: shown,
    fields,
  });
  if (isTombstone(answer) !== isTombstone(now)) {
    if (unchangedSince(entry, shown, now)) return { write: answer, asked: null };
    return { write: null, asked: askAgain(now, threeWayMerge(shown, answer, now, []).conflicts) };
  }
  // Deleted on both sides: nothing is left to send.
  if (isTombstone(answer)) return { write: null, asked: null };
  const broughtBack = isTombstone(shown) !== isTombstone(now);
  const fields = SYNC_FIELDS[entry.entity];
  const { merged, conflicts, changed } = threeWayMerge(shown, answer, now, fields, broughtBack ? { theirs: new Set(fields) } : {});
  const joined = joinedItems(entry, answer, merged);
  return {
    write: changed || joined ? merged : null,
    asked: conflicts.length > 0 ? askAgain(merged, conflicts) : null,
  };
}

/**
 * The fields my version of a deletion question changed from the version I edited (every field
 * mine holds where none is known): what my version kept over the deletion brings back.
 */
export function mineSinceEdited(entry: Pick<ConflictEntry, 'entity' | 'ours' | 'base'>): string[] {
  const ours = entry.ours as Record<string, unknown>;
  return changedSince(entry.base, entry.ours, SYNC_FIELDS[entry.entity].filter((field) => field in ours));
}

/** The answer as an edit of the copy shown: that copy with my values of what I answered. */
function answerOn(entry: ConflictEntry): MergeRecord {
  const shown = entry.merged as Record<string, unknown>;
  const ours = entry.ours as Record<string, unknown>;
  if (!isDeletionConflict(entry.fields)) return applyMine(entry.merged, entry.fields, entry.ours);
  if (isTombstone(ours)) return { ...entry.merged, deleted_at: ours.deleted_at };
  // My version kept over the deletion: the fields I had changed from the version I edited, and my
  // check-ins and rounds joined to the deleted copy's (the merge leaves them out until I choose).
  const answer: Record<string, unknown> = { ...shown, deleted_at: null };
  for (const field of mineSinceEdited(entry)) answer[field] = ours[field];
  // Fields asked beside the deletion (carried over from an earlier question): my value of each.
  for (const question of entry.fields) if (question.field !== DELETE_FIELD) answer[question.field] = ours[question.field];
  const united = UNITED_FIELD[entry.entity];
  if (united) answer[united.field] = united.unite(shown[united.field], ours[united.field]) ?? shown[united.field];
  return answer as MergeRecord;
}

/**
 * Joins the check-ins or rounds the answer adds to the copy shown into the merge: those of the
 * copy stored now stay, and nothing the answer did not add comes back. Whether any joined.
 */
function joinedItems(entry: ConflictEntry, answer: MergeRecord, merged: MergeRecord): boolean {
  const united = UNITED_FIELD[entry.entity];
  if (!united || !united.unite(entry.merged[united.field], answer[united.field])) return false;
  const joined = united.unite(merged[united.field], answer[united.field]);
  if (!joined) return false;
  (merged as Record<string, unknown>)[united.field] = joined;
  return true;
}

/** The copy stored now is the very version the question was shown against. */
function unchangedSince(entry: ConflictEntry, shown: MergeRecord, now: MergeRecord): boolean {
  return (
    updatedAtOf(shown) === updatedAtOf(now) &&
    isTombstone(shown) === isTombstone(now) &&
    sameSyncContent(entry.entity, shown, now)
  );
}
