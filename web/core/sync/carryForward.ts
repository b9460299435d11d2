// An open conflict question meets a newer copy of its record: a newer conflict of that record,
// or a version stored while the question is open. What the user has not answered yet goes
// along, put against the copy stored now; a question the copy now settles (it holds my side)
// ends; nothing asked is dropped unanswered, and nothing is shown that is no longer stored.
// A version this device wrote itself meanwhile is my newer choice of each field it changed: it
// settles the question on those fields as a copy from the server holding my value does, and my
// side takes its values, so no answer ever writes back a value older than my last write of it.
// Check-ins and rounds are never asked about: where the record comes back while my version is
// kept over its deletion, mine join the copy brought back, as a merge would have joined them.
import { isTombstone } from '../db/types';
import { mineSinceEdited } from './answers';
import { conflictSummary, type ConflictEntry } from './conflicts';
import {
  applyMine,
  changedSince,
  deletionConflict,
  DELETE_FIELD,
  isDeletionConflict,
  SYNC_FIELDS,
  syncValuesEqual,
  UNITED_FIELD,
  type FieldConflict,
  type MergeRecord,
} from './merge';

/**
 * The newer entry of a record with every question of the older one it does not ask itself:
 * each field I had asked to keep (my value of it joins the newer entry's version of mine), and
 * the deletion question, put against the copy the newer entry is shown against. What the newer
 * version of mine changed from the one it was made on is my later choice: the older question
 * carries my value of it from there.
 */
export function carriedForward(open: ConflictEntry, newer: ConflictEntry): ConflictEntry {
  const older = withMyWrite(open, newer.ours, newer.base);
  const now = newer.merged;
  const asked = new Set(newer.fields.map((question) => question.field));
  const ours: Record<string, unknown> = { ...newer.ours };
  const carried: FieldConflict[] = [];
  const carryField = (field: string, mine: unknown) => {
    if (asked.has(field) || syncValuesEqual(mine, now[field])) return;
    asked.add(field);
    carried.push({ field, ours: mine, theirs: now[field] });
    ours[field] = mine;
  };
  const olderOurs = older.ours as Record<string, unknown>;
  for (const question of older.fields) {
    if (question.field !== DELETE_FIELD) {
      carryField(question.field, olderOurs[question.field]);
      continue;
    }
    if (asked.has(DELETE_FIELD)) {
      // Asked again by the newer one, both keeping the record: what my older version changed
      // and the newer one's "mine" would not bring back goes along beside it.
      if (!isTombstone(olderOurs) && !isTombstone(newer.ours) && isTombstone(now)) {
        const brought = new Set(mineSinceEdited(newer));
        for (const field of mineSinceEdited(older)) if (!brought.has(field)) carryField(field, olderOurs[field]);
      }
      continue;
    }
    if (isTombstone(olderOurs)) {
      // My deletion, unless the copy is deleted now as well.
      if (isTombstone(now)) continue;
      asked.add(DELETE_FIELD);
      carried.push(deletionConflict(true, false));
      ours.deleted_at = olderOurs.deleted_at;
      continue;
    }
    // My version kept over a deletion: the fields I had changed, against a copy brought back,
    // or, while the copy is still deleted, with the deletion asked too.
    const changed = mineSinceEdited(older);
    if (isTombstone(now)) {
      asked.add(DELETE_FIELD);
      carried.push(deletionConflict(false, true));
      for (const field of changed) ours[field] = olderOurs[field];
      ours.deleted_at = null;
    } else {
      for (const field of changed) carryField(field, olderOurs[field]);
    }
  }
  if (carried.length === 0) return newer;
  return { ...newer, ours: ours as MergeRecord, fields: inAskingOrder(newer.entity, [...newer.fields, ...carried]) };
}

/**
 * My side with what I wrote after it: each field `mine` changed from `since` (the version it was
 * made on), and the record's life where it changed, takes my newer value, whatever I had chosen
 * or been asked about before.
 */
export function withMyWrite(entry: ConflictEntry, mine: MergeRecord, since: MergeRecord | null): ConflictEntry {
  const fields = changedSince(since, mine, SYNC_FIELDS[entry.entity]);
  const lived = !!since && isTombstone(since) !== isTombstone(mine);
  if (fields.length === 0 && !lived) return entry;
  const ours: Record<string, unknown> = { ...entry.ours };
  for (const field of fields) ours[field] = mine[field];
  if (lived) ours.deleted_at = mine.deleted_at ?? null;
  return { ...entry, ours: ours as MergeRecord };
}

/**
 * The entry once this device wrote `written` over the copy it is shown against: put against my
 * own write, with my side taking what that write changed. My deletion ends it. Null when nothing
 * is left to ask.
 */
export function writtenHere(entry: ConflictEntry, written: MergeRecord): ConflictEntry | null {
  if (isTombstone(written) && !isTombstone(entry.merged)) return null;
  return restated(withMyWrite(entry, written, entry.merged), written);
}

/**
 * The entry put against the copy stored now (a pull, a push's reply or a server restore filed it
 * while the question was open): the dialog shows that copy, and an answer is merged from it.
 * Null when that copy settles every question.
 */
export function restated(entry: ConflictEntry, stored: MergeRecord): ConflictEntry | null {
  const now: ConflictEntry = { ...entry, summary: conflictSummary(entry.entity, stored), theirs: stored, merged: stored, fields: [] };
  if (isTombstone(stored) && !isTombstone(entry.ours) && !isDeletionConflict(entry.fields)) {
    // Deleted meanwhile while I keep fields of it: the question is now the record's life, my
    // answers ride along as my version of the copy the question showed.
    const mine = { ...applyMine(entry.merged, entry.fields, entry.ours), deleted_at: null };
    return { ...now, ours: mine, base: entry.merged, fields: [deletionConflict(false, true)] };
  }
  const next = carriedForward(entry, now);
  return next.fields.length > 0 ? next : null;
}

/**
 * The copy stored now with the check-ins or rounds of mine it lacks, where my version kept over a
 * deletion meets the record brought back alive before I answered (the merge leaves them out only
 * while the record is deleted). Null where nothing of mine joins.
 */
export function joinedOnReturn(entry: ConflictEntry, stored: MergeRecord): MergeRecord | null {
  const united = UNITED_FIELD[entry.entity];
  if (!united || !isDeletionConflict(entry.fields) || isTombstone(entry.ours) || isTombstone(stored)) return null;
  const joined = united.unite(stored[united.field], entry.ours[united.field]);
  return joined ? ({ ...stored, [united.field]: joined } as MergeRecord) : null;
}

/** The deletion first, then the fields in the kind's merge order (as a merge lists them). */
function inAskingOrder(entity: ConflictEntry['entity'], questions: FieldConflict[]): FieldConflict[] {
  const order = [DELETE_FIELD, ...SYNC_FIELDS[entity]];
  const rank = (field: string) => {
    const at = order.indexOf(field);
    return at < 0 ? order.length : at;
  };
  return [...questions].sort((a, b) => rank(a.field) - rank(b.field));
}
