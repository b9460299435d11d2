// The sync fuzz's oracle on short, hand-written histories: a decision the server's order
// legitimately replaced is not called lost, and every near miss of that excuse still is —
// the late deletion that undoes a restore above all, and a restatement the server's own order
// does not show stored before its replacement. No server: only the oracle's judgement, with the
// server's versions written out by hand.
import { describe, expect, it } from 'vitest';
import type { EntityKind } from '../core/db/types';
import type { MergeRecord } from '../core/sync/merge';
import { testClass, testHabit, testNote } from '../core/testing/records';
import { EditLog, findLost, type ServerVersion, type ShownConflict } from './support/fuzzOracle';

/**
 * One line of a history: a device decides a field (`was`: what it showed), sends a request,
 * checks a habit in, is shown a deletion question or a field's, its "mine" leaves a value in a
 * field, it answers "theirs" to a question showing its side, or a restore from the server's
 * history takes a check-in off the server.
 */
type Event =
  | { at: number; by: number; set: string; to: unknown; was: unknown }
  | { at: number; by: number; sends: true }
  | { at: number; by: number; checksIn: string }
  | { at: number; by: number; asked: ShownConflict }
  | { at: number; by: number; answers: string; leaves: unknown }
  | { at: number; by: number; declines: MergeRecord }
  | { at: number; restoreRemoves: string };

const set = (at: number, by: number, field: string, to: unknown, was: unknown): Event => ({ at, by, set: field, to, was });
const sends = (at: number, by: number): Event => ({ at, by, sends: true });
const checkIn = (at: number, by: number, day: string): Event => ({ at, by, checksIn: day });
const restoreRemoves = (at: number, day: string): Event => ({ at, restoreRemoves: day });
const askedToDelete = (at: number, by: number, ours: MergeRecord, theirs: MergeRecord): Event => ({
  at,
  by,
  asked: { id: `note:${ours.id}`, recordId: ours.id, fields: [{ field: '(删除)' }], ours, theirs },
});
const askedAbout = (at: number, by: number, field: string, ours: MergeRecord, theirs: MergeRecord): Event => ({
  at,
  by,
  asked: { id: `note:${ours.id}`, recordId: ours.id, fields: [{ field }], ours, theirs },
});
const answers = (at: number, by: number, field: string, leaves: unknown): Event => ({ at, by, answers: field, leaves });
const declines = (at: number, by: number, ours: MergeRecord): Event => ({ at, by, declines: ours });
/** A version the server stored at step `at`, naming the fields its writer set. */
const version = (at: number, record: MergeRecord, touched: string[] = []): ServerVersion => ({ at, record, touched });

const NOTE = 'n1';
const CLASS = 'c1';
const alive = testNote(NOTE) as unknown as MergeRecord;
const tombstone = testNote(NOTE, { deleted_at: 1_765_000_000_000 }) as unknown as MergeRecord;
const weekday = (value: number) => testClass(CLASS, { weekday: value }) as unknown as MergeRecord;
const habitWithout = testHabit('h1', { records: {} }) as unknown as MergeRecord;

function judge(kind: EntityKind, events: Event[], final: MergeRecord, stored: ServerVersion[] = []) {
  // Decisions are timed by their steps, as the server's versions are here.
  let now = 0;
  const log = new EditLog(() => now);
  const id = final.id;
  for (const event of [...events].sort((a, b) => a.at - b.at)) {
    now = event.at;
    if ('sends' in event) log.sent(event.by, event.at);
    else if ('asked' in event) log.seeConflicts(event.by, [event.asked], event.at);
    else if ('answers' in event) log.answered(id, event.answers, event.leaves, event.by, event.at);
    else if ('declines' in event) log.declined.push({ id, device: event.by, step: event.at, ours: event.declines });
    else if ('checksIn' in event) log.days.push({ id, day: event.checksIn, step: event.at, device: event.by });
    else if ('restoreRemoves' in event) log.removedDays.push({ id, day: event.restoreRemoves, step: event.at });
    else if (event.set === 'deleted' && event.to === true) log.deleted(kind, id, event.at, event.by);
    else log.field(kind, id, event.set, event.to, event.was, event.at, event.by);
  }
  return findLost(log, new Map([[id, { kind, record: final }]]), new Map([[id, stored]]));
}

// The note's life: d2 deletes it and the server stores the tombstone; d1 pulls it.
const deletedEverywhere = [set(10, 2, 'deleted', true, false), sends(11, 2), sends(12, 1)];
// The class's weekday: d0 sets 6 over 3 and pushes it.
const sixStored = [set(10, 0, 'weekday', 6, 3), sends(11, 0)];

// The note's title: d0 sets its own twice; d1's title reaches the server between, and d0 is asked.
const titledTwice = [
  set(10, 0, 'title', '标题 10-d0', '周会'),
  set(12, 1, 'title', '标题 12-d1', '周会'),
  sends(13, 1),
  sends(14, 0),
  askedAbout(15, 0, 'title', testNote(NOTE, { title: '标题 10-d0' }) as unknown as MergeRecord, testNote(NOTE, { title: '标题 12-d1' }) as unknown as MergeRecord),
  set(20, 0, 'title', '标题 20-d0', '标题 12-d1'),
];

const cases: Array<{
  name: string;
  kind: EntityKind;
  events: Event[];
  final: MergeRecord;
  /** The server's versions, oldest first (none: its order shows nothing). */
  stored?: ServerVersion[];
  lost: number;
  restated: number;
}> = [
  {
    name: 'a deletion of a note already deleted, made unaware of a restore pushed after it, leaves the restore standing',
    kind: 'note',
    // d1 restores from its history (knowing the tombstone); d0, which never heard of the deletion
    // nor the restore, deletes again; d0's push meets the stored tombstone, then d1's restore lands on it.
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), set(21, 0, 'deleted', true, false), sends(22, 0), sends(23, 1)],
    final: alive,
    stored: [version(0, alive), version(11, tombstone, ['deleted_at']), version(22, tombstone, ['deleted_at']), version(23, alive, ['deleted_at'])],
    lost: 0,
    restated: 1,
  },
  {
    name: "the same deletion is lost where the server's order shows the restore stored first",
    kind: 'note',
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), set(21, 0, 'deleted', true, false), sends(22, 1), sends(23, 0)],
    final: alive,
    stored: [version(0, alive), version(11, tombstone, ['deleted_at']), version(22, alive, ['deleted_at'])],
    lost: 1,
    restated: 0,
  },
  {
    name: "a restatement is lost where the server's order tells nothing of it",
    kind: 'note',
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), set(21, 0, 'deleted', true, false), sends(22, 0), sends(23, 1)],
    final: alive,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a deletion made after the restore could have reached its device undoes nothing silently',
    kind: 'note',
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), sends(21, 1), sends(22, 0), set(23, 0, 'deleted', true, false)],
    final: alive,
    lost: 1,
    restated: 0,
  },
  {
    name: "a device's own deletion after its own restore must hold",
    kind: 'note',
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), set(21, 1, 'deleted', true, false), sends(22, 1)],
    final: alive,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a restatement on top of its own unsent change of the field is still one where it changes the base',
    kind: 'habit',
    // d3 sets 🏃 and sends it; d4, unaware, sets 💧 then 🏃 unsent; d3, unaware, replaces 🏃 by 💧.
    events: [set(10, 3, 'icon', '🏃', ''), sends(11, 3), sends(5, 4), set(12, 4, 'icon', '💧', ''), set(13, 3, 'icon', '💧', '🏃'), set(14, 4, 'icon', '🏃', '💧'), sends(15, 4), sends(16, 3)],
    final: testHabit('h1', { icon: '💧' }) as unknown as MergeRecord,
    stored: [
      version(0, testHabit('h1', { icon: '' }) as unknown as MergeRecord),
      version(11, testHabit('h1', { icon: '🏃' }) as unknown as MergeRecord, ['icon']),
      version(15, testHabit('h1', { icon: '🏃' }) as unknown as MergeRecord, ['icon']),
      version(16, testHabit('h1', { icon: '💧' }) as unknown as MergeRecord, ['icon']),
    ],
    lost: 0,
    restated: 1,
  },
  {
    name: 'a restore that takes back its own unsent deletion is no restatement of the value another device replaced',
    kind: 'note',
    // d0 deletes the note the server holds alive; d1, unaware, deletes and restores it before sending.
    events: [set(10, 0, 'deleted', true, false), sends(11, 0), sends(5, 1), set(12, 1, 'deleted', true, false), set(13, 1, 'deleted', false, true), sends(14, 1)],
    final: tombstone,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a late copy of a deletion that undoes a restore made knowing it is a loss',
    kind: 'note',
    events: [...deletedEverywhere, set(20, 1, 'deleted', false, true), sends(21, 1)],
    final: tombstone,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a weekday set again to the value another device had replaced, unaware of it, yields to the replacement',
    kind: 'class',
    // d0 moves 6 to 4; d3, still showing 3, sets 6 (which the server holds); then d0's push lands.
    events: [...sixStored, set(20, 0, 'weekday', 4, 6), set(25, 3, 'weekday', 6, 3), sends(26, 3), sends(27, 0)],
    final: weekday(4),
    stored: [version(0, weekday(3)), version(11, weekday(6), ['weekday']), version(26, weekday(6), ['weekday']), version(27, weekday(4), ['weekday'])],
    lost: 0,
    restated: 1,
  },
  {
    name: "a weekday set again is lost where the server's order shows the replacement stored first",
    kind: 'class',
    events: [...sixStored, set(20, 0, 'weekday', 4, 6), set(25, 3, 'weekday', 6, 3), sends(26, 0), sends(27, 3)],
    final: weekday(4),
    stored: [version(0, weekday(3)), version(11, weekday(6), ['weekday']), version(26, weekday(4), ['weekday'])],
    lost: 1,
    restated: 0,
  },
  {
    name: 'a weekday set by a device that could have pulled the replacement must hold',
    kind: 'class',
    events: [...sixStored, set(20, 0, 'weekday', 4, 6), sends(21, 0), sends(22, 3), set(25, 3, 'weekday', 6, 4)],
    final: weekday(4),
    lost: 1,
    restated: 0,
  },
  {
    name: 'a value set over something other than the restatement is no replacement of it',
    kind: 'class',
    events: [...sixStored, set(20, 0, 'weekday', 4, 2), set(25, 3, 'weekday', 6, 3), sends(26, 0)],
    final: weekday(4),
    lost: 1,
    restated: 0,
  },
  {
    name: 'what came between the replacement and the restatement must still hold on its own',
    kind: 'class',
    // d1 learns d0's 4 and sets 5; that 5 is gone, and d3's unaware 6 does not hide it.
    events: [...sixStored, set(20, 0, 'weekday', 4, 6), sends(21, 0), sends(22, 1), set(23, 1, 'weekday', 5, 4), set(25, 3, 'weekday', 6, 3)],
    final: weekday(4),
    stored: [version(0, weekday(3)), version(11, weekday(6), ['weekday']), version(26, weekday(6), ['weekday']), version(27, weekday(4), ['weekday'])],
    lost: 1,
    restated: 1,
  },
  {
    name: 'an edit a deletion was made knowing of is explained when a restore of an older version leaves it out',
    kind: 'note',
    events: [set(10, 0, 'title', '晚饭', '购物'), sends(11, 0), sends(12, 1), set(13, 1, 'deleted', true, false), set(20, 2, 'deleted', false, true)],
    final: alive,
    lost: 0,
    restated: 0,
  },
  {
    name: 'an edit a deletion was made unaware of is not explained by it',
    kind: 'note',
    events: [set(10, 0, 'title', '晚饭', '购物'), sends(12, 1), set(13, 1, 'deleted', true, false), sends(14, 0), set(20, 2, 'deleted', false, true)],
    final: alive,
    lost: 1,
    restated: 0,
  },
  {
    name: 'an edit a deletion question showed is explained by it',
    kind: 'note',
    events: [set(10, 0, 'title', '晚饭', '购物'), askedToDelete(15, 1, tombstone, testNote(NOTE, { title: '晚饭' }) as unknown as MergeRecord)],
    final: alive,
    lost: 0,
    restated: 0,
  },
  {
    name: 'an edit a deletion question showed is explained by it where the same question was shown before without it',
    kind: 'note',
    // d1 is asked, edits on under its open editor, and its save meets the same deletion again.
    events: [
      askedToDelete(10, 1, alive, tombstone),
      set(12, 1, 'title', '晚饭', '购物'),
      askedToDelete(15, 1, testNote(NOTE, { title: '晚饭' }) as unknown as MergeRecord, tombstone),
    ],
    final: alive,
    lost: 0,
    restated: 0,
  },
  {
    name: 'an edit a deletion question did not show is not explained by it',
    kind: 'note',
    events: [set(10, 0, 'title', '晚饭', '购物'), askedToDelete(15, 1, tombstone, alive)],
    final: alive,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a check-in that a restore from the server\'s history wrote an older version over is gone by that choice',
    kind: 'habit',
    events: [checkIn(10, 0, '2026-12-19'), sends(11, 0), restoreRemoves(20, '2026-12-19')],
    final: habitWithout,
    lost: 0,
    restated: 0,
  },
  {
    name: 'a check-in made after such a restore must hold',
    kind: 'habit',
    events: [restoreRemoves(20, '2026-12-19'), checkIn(21, 0, '2026-12-19'), sends(22, 0)],
    final: habitWithout,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a "mine" that writes back the title its own device replaced since is lost, though a question was shown',
    kind: 'note',
    // The question still shown after the later title (against it), so the field itself is excused.
    events: [
      ...titledTwice,
      askedAbout(25, 0, 'title', testNote(NOTE, { title: '标题 10-d0' }) as unknown as MergeRecord, testNote(NOTE, { title: '标题 20-d0' }) as unknown as MergeRecord),
      answers(30, 0, 'title', '标题 10-d0'),
    ],
    final: testNote(NOTE, { title: '标题 10-d0' }) as unknown as MergeRecord,
    lost: 1,
    restated: 0,
  },
  {
    name: 'a "mine" that leaves its device\'s earlier title, the later one let go with "theirs", is no loss',
    kind: 'note',
    events: [
      ...titledTwice,
      askedAbout(25, 0, 'title', testNote(NOTE, { title: '标题 20-d0' }) as unknown as MergeRecord, testNote(NOTE, { title: '标题 12-d1', content: '另一稿' }) as unknown as MergeRecord),
      declines(26, 0, testNote(NOTE, { title: '标题 20-d0' }) as unknown as MergeRecord),
      answers(30, 0, 'title', '标题 10-d0'),
    ],
    final: testNote(NOTE, { title: '标题 10-d0' }) as unknown as MergeRecord,
    lost: 0,
    restated: 0,
  },
  {
    name: 'a "mine" that leaves its device\'s last title, or another device\'s, is no loss',
    kind: 'note',
    events: [...titledTwice, answers(30, 0, 'title', '标题 20-d0'), answers(31, 0, 'title', '标题 12-d1')],
    final: testNote(NOTE, { title: '标题 20-d0' }) as unknown as MergeRecord,
    lost: 0,
    restated: 0,
  },
];

describe('sync fuzz oracle', () => {
  it.each(cases)('$name', ({ kind, events, final, stored, lost, restated }) => {
    const verdict = judge(kind, events, final, stored);
    expect(verdict.lost).toHaveLength(lost);
    expect(verdict.restated).toHaveLength(restated);
  });
});
