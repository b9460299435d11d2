import { describe, expect, it } from 'vitest';
import { testHabit, testNote } from '../testing/records';
import { answerMine } from './answers';
import { carriedForward, joinedOnReturn, restated, writtenHere } from './carryForward';
import type { ConflictEntry } from './conflicts';
import { DELETE_FIELD, mergeHabit, mergeNote, type MergeRecord } from './merge';

const note = (fields: Record<string, unknown> = {}): MergeRecord => ({ ...testNote('n', { title: '周会', content: '初稿', updated_at: 1 }), ...fields });

/** The entry a push builds: my pushed version against the server's, from the base. */
function entryOf(base: MergeRecord | null, ours: MergeRecord, theirs: MergeRecord): ConflictEntry {
  const { merged, conflicts } = mergeNote(base, ours, theirs);
  return { id: 'note:n', entity: 'note', recordId: 'n', summary: String(theirs.title), ours, theirs, merged, base, fields: conflicts };
}

const asked = (entry: ConflictEntry | null) => entry?.fields.map((q) => [q.field, q.ours, q.theirs]) ?? null;

describe('a newer conflict of a record carries the older one\'s open questions', () => {
  const base = note();
  // The older question: my content against another device's.
  const contentAsked = entryOf(base, note({ content: 'A 的内容', updated_at: 2 }), note({ content: 'C 的内容', updated_at: 3 }));
  // The newer one, from my title write: my title against a third device's.
  const titleAsked = (content: string, deleted = false) =>
    entryOf(note({ content: 'C 的内容', updated_at: 3 }), note({ title: 'A 的标题', content: 'C 的内容', updated_at: 4 }), note({ title: 'D 的标题', content, updated_at: 5, ...(deleted ? { deleted_at: 5 } : {}) }));

  it.each<[string, ConflictEntry, ConflictEntry, Array<[string, unknown, unknown]>, Record<string, unknown>]>([
    ['a field the newer one does not ask', contentAsked, titleAsked('C 的内容'), [['title', 'A 的标题', 'D 的标题'], ['content', 'A 的内容', 'C 的内容']], { title: 'A 的标题', content: 'A 的内容' }],
    ['a field now holding my value ends', contentAsked, titleAsked('A 的内容'), [['title', 'A 的标题', 'D 的标题']], { content: 'C 的内容' }],
    [
      'a field the newer one asks again is asked with my newer value',
      contentAsked,
      entryOf(note({ content: 'C 的内容', updated_at: 3 }), note({ content: 'A 的新内容', updated_at: 4 }), note({ content: 'E 的内容', updated_at: 5 })),
      [['content', 'A 的新内容', 'E 的内容']],
      { content: 'A 的新内容' },
    ],
    [
      'my deletion',
      entryOf(base, note({ deleted_at: 2, updated_at: 2 }), note({ content: 'C 的内容', updated_at: 3 })),
      titleAsked('C 的内容'),
      [[DELETE_FIELD, '我已删除', '另一设备修改了内容'], ['title', 'A 的标题', 'D 的标题']],
      { deleted_at: 2 },
    ],
    [
      'my version kept over a deletion, the copy brought back since: each field I changed',
      entryOf(base, note({ content: 'A 的内容', updated_at: 2 }), note({ deleted_at: 3, updated_at: 3 })),
      titleAsked('C 的内容'),
      [['title', 'A 的标题', 'D 的标题'], ['content', 'A 的内容', 'C 的内容']],
      { content: 'A 的内容' },
    ],
  ])('%s', (_case, older, newer, questions, mine) => {
    const next = carriedForward(older, newer);
    expect(asked(next)).toEqual(questions);
    expect(next.ours).toMatchObject(mine);
    expect([next.merged, next.theirs, next.base]).toEqual([newer.merged, newer.theirs, newer.base]);
  });
});

describe('an open question put against the copy stored now', () => {
  const base = note();
  const contentAsked = entryOf(base, note({ title: 'A 的标题', content: 'A 的内容', updated_at: 2 }), note({ title: 'C 的标题', content: 'C 的内容', updated_at: 3 }));

  it.each<[string, MergeRecord, Array<[string, unknown, unknown]> | null]>([
    ['a newer server value is what the dialog shows', note({ title: 'C 的标题', content: 'D 的内容', updated_at: 4 }), [['title', 'A 的标题', 'C 的标题'], ['content', 'A 的内容', 'D 的内容']]],
    ['a field that now holds my value is no longer asked', note({ title: 'A 的标题', content: 'D 的内容', updated_at: 4 }), [['content', 'A 的内容', 'D 的内容']]],
    ['a copy holding every value of mine ends the question', note({ title: 'A 的标题', content: 'A 的内容', updated_at: 4 }), null],
    ['a copy deleted since asks about the deletion', note({ title: 'C 的标题', content: 'C 的内容', deleted_at: 4, updated_at: 4 }), [[DELETE_FIELD, '我修改了内容', '另一设备已删除']]],
  ])('%s', (_case, stored, questions) => {
    const next = restated(contentAsked, stored);
    expect(asked(next)).toEqual(questions);
    if (next) expect([next.merged, next.theirs, next.summary]).toEqual([stored, stored, stored.title]);
  });

  it('my answers ride along into the deletion question, so "mine" brings back my values', () => {
    const next = restated(contentAsked, note({ title: 'C 的标题', content: 'C 的内容', deleted_at: 4, updated_at: 4 }))!;
    expect(next.ours).toMatchObject({ title: 'A 的标题', content: 'A 的内容', deleted_at: null });
    expect(next.base).toBe(contentAsked.merged);
  });
});

describe('my check-ins kept over a deletion meet the habit brought back', () => {
  const habit = (fields: Record<string, unknown> = {}): MergeRecord => ({ ...testHabit('h', { records: { '2026-12-07': 1 }, updated_at: 1 }), ...fields });
  const base = habit();
  const mine = habit({ records: { '2026-12-07': 1, '2026-12-17': 1 }, updated_at: 2 });
  const tombstone = habit({ deleted_at: 3, updated_at: 3 });
  const { merged, conflicts } = mergeHabit(base, mine, tombstone);
  const keptOverDeletion: ConflictEntry = { id: 'habit:h', entity: 'habit', recordId: 'h', summary: '跑步', ours: mine, theirs: tombstone, merged, base, fields: conflicts };
  const myDeletion: ConflictEntry = { ...keptOverDeletion, ours: habit({ deleted_at: 2, updated_at: 2 }), theirs: mine, merged: mine };

  it.each<[string, ConflictEntry, MergeRecord, Record<string, number> | null]>([
    ['brought back without them: mine join, the restore\'s stay', keptOverDeletion, habit({ records: { '2026-12-19': 1 }, updated_at: 4 }), { '2026-12-19': 1, '2026-12-07': 1, '2026-12-17': 1 }],
    ['brought back holding them all: nothing to write', keptOverDeletion, habit({ records: { '2026-12-07': 1, '2026-12-17': 1 }, updated_at: 4 }), null],
    ['still deleted: they wait for the answer', keptOverDeletion, habit({ deleted_at: 5, updated_at: 5 }), null],
    ['my side is the deletion: nothing of mine to join', myDeletion, habit({ updated_at: 4 }), null],
  ])('%s', (_case, entry, stored, records) => {
    expect(joinedOnReturn(entry, stored)?.records ?? null).toEqual(records);
  });

  it('the question itself ends where the copy brought back holds my other fields', () => {
    expect(restated(keptOverDeletion, habit({ records: { '2026-12-19': 1 }, updated_at: 4 }))).toBeNull();
  });
});

describe('my own write while a question is open is my newer choice', () => {
  const base = note();
  // Asked: my title and content against another device's.
  const bothAsked = entryOf(base, note({ title: 'A1', content: 'A 的内容', updated_at: 2 }), note({ title: 'B1', content: 'B 的内容', updated_at: 3 }));
  const shown = bothAsked.merged;
  const written = (fields: Record<string, unknown>) => ({ ...shown, ...fields, updated_at: 4 });

  it.each<[string, MergeRecord, Array<[string, unknown, unknown]> | null, Record<string, unknown>]>([
    ['a field I wrote again is no longer asked', written({ title: 'A2' }), [['content', 'A 的内容', 'B 的内容']], { title: 'A2', content: 'A 的内容' }],
    ['a field I left as shown stays asked', written({ title: 'B1', content: 'A2 的内容' }), [['title', 'A1', 'B1']], { title: 'A1', content: 'A2 的内容' }],
    ['a field not asked joins my side, the questions stay', written({ pinned: true }), [['title', 'A1', 'B1'], ['content', 'A 的内容', 'B 的内容']], { pinned: true, title: 'A1' }],
    ['every field asked written again ends the question', written({ title: 'A2', content: 'A 的新内容' }), null, {}],
    ['my deletion ends the question', written({ deleted_at: 4 }), null, {}],
  ])('%s', (_case, mine, questions, side) => {
    const next = writtenHere(bothAsked, mine);
    expect(asked(next)).toEqual(questions);
    if (next) {
      expect(next.ours).toMatchObject(side);
      expect([next.merged, next.theirs]).toEqual([mine, mine]);
    }
  });

  it('brought back by my own restore, the deletion is settled and only my older fields the restore lacks are asked', () => {
    const keptOverDeletion = entryOf(base, note({ content: 'A 的内容', pinned: true, updated_at: 2 }), note({ deleted_at: 3, updated_at: 3 }));
    const restoredHere = { ...keptOverDeletion.merged, content: 'A 的内容', deleted_at: null, updated_at: 4 };
    const next = writtenHere(keptOverDeletion, restoredHere);
    expect(asked(next)).toEqual([['pinned', true, false]]);
  });

  // The older question, my title against another device's, then a question of a later write of mine.
  const titleAsked = entryOf(base, note({ title: 'A1', updated_at: 2 }), note({ title: 'B1', updated_at: 3 }));
  const afterTitle = titleAsked.merged;

  it.each<[string, ConflictEntry, Array<[string, unknown, unknown]>, Record<string, unknown>]>([
    [
      'a newer question of my later title and content asks only the content, with my later title',
      entryOf(afterTitle, { ...afterTitle, title: 'A2', content: 'A 的内容', updated_at: 4 }, { ...afterTitle, content: 'C 的内容', updated_at: 5 }),
      [['content', 'A 的内容', 'C 的内容']],
      { title: 'A2' },
    ],
    [
      'a newer question of a field I did not write again carries my title as I chose it',
      entryOf(afterTitle, { ...afterTitle, content: 'A 的内容', updated_at: 4 }, { ...afterTitle, content: 'C 的内容', updated_at: 5 }),
      [['title', 'A1', 'B1'], ['content', 'A 的内容', 'C 的内容']],
      { title: 'A1' },
    ],
  ])('%s', (_case, newer, questions, side) => {
    const next = carriedForward(titleAsked, newer);
    expect(asked(next)).toEqual(questions);
    expect(next.ours).toMatchObject(side);
  });

  it('a newer deletion question of a later save keeps what my older kept version changed: "mine" brings both', () => {
    const deleted = note({ title: 'A1', deleted_at: 5, updated_at: 5 });
    // My title A2, kept over the deletion; then a save from the version holding A2 changes the content.
    const older = entryOf(note({ title: 'A1', updated_at: 3 }), note({ title: 'A2', updated_at: 4 }), deleted);
    const newer = entryOf(note({ title: 'A2', updated_at: 4 }), note({ title: 'A2', content: 'A 的内容', updated_at: 6 }), deleted);
    const next = carriedForward(older, newer);
    expect(asked(next)).toEqual([[DELETE_FIELD, '我修改了内容', '另一设备已删除'], ['title', 'A2', 'A1']]);
    expect(answerMine(next, deleted).write).toMatchObject({ title: 'A2', content: 'A 的内容', deleted_at: null });
  });

  it('deleted elsewhere afterwards, "mine" brings the record back with my last title, never the one first asked', () => {
    const afterMine = writtenHere(bothAsked, written({ title: 'A2' }))!;
    const deleted = { ...written({ title: 'A2' }), deleted_at: 5, updated_at: 5 };
    const deletionAsked = restated(afterMine, deleted)!;
    expect(asked(deletionAsked)).toEqual([[DELETE_FIELD, '我修改了内容', '另一设备已删除']]);
    const { write } = answerMine(deletionAsked, deleted);
    expect(write).toMatchObject({ title: 'A2', content: 'A 的内容', deleted_at: null });
  });
});
