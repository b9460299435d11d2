// Any JSON in any field of any record kind, through every way a record comes in: what comes out
// always has the shapes its kind's schema declares (testing/shapes), and nothing that reads it —
// the merge, the conflict question and its answer, the history texts, the reminder engine, the
// daily roll-forward of tasks — throws. One property per way in; the schema's own fields guide
// the generator (testing/junk).
import { fc, test } from '@fast-check/vitest';
import { afterEach, beforeEach, describe, expect } from 'vitest';
import { historyItemSummary, recordSummary } from '../account/history/historyText';
import { apiClient } from '../core/api/client';
import { readRestored } from '../core/api/history';
import { fakeTransport } from '../core/api/testTransport';
import { getDatabase } from '../core/db/database';
import { normalizeClassConfig, normalizeKind, normalizeRecord } from '../core/db/normalize';
import { getRepository } from '../core/db/repository';
import { resetLocalDatabase } from '../core/db/testing';
import { ENTITY_KINDS, ENTITY_TABLE, ENTITY_WIRE_ARRAY, type EntityKind, type EntityRecordMap } from '../core/db/types';
import { rollForwardTask } from '../core/domain/autoPostpone';
import { parseBackupJson, parseTaskCsv } from '../core/files';
import { legacySnapshotPrefix, readLegacySnapshot } from '../core/hydrate/legacy';
import { ReminderEngine } from '../core/services/reminderEngine';
import { useAuthStore } from '../core/stores/authStore';
import { useConflictStore } from '../core/stores/conflictStore';
import { answerMine } from '../core/sync/answers';
import { conflictSummary } from '../core/sync/conflicts';
import { markHydrated, resetEngineForTests, useSyncStore } from '../core/sync/engine';
import { MERGE_BY_KIND, type MergeRecord } from '../core/sync/merge';
import { emptyLists, pullChanges, pushChanges } from '../core/sync/protocol';
import { anyJson, anyRecord } from '../core/testing/junk';
import { testClassConfig } from '../core/testing/records';
import { unsound } from '../core/testing/shapes';

const kind = fc.constantFrom(...ENTITY_KINDS);
/** A kind with one record of it, its id any text. */
const kindAndRecord = kind.chain((k) => fc.tuple(fc.constant(k), anyRecord(k)));
/** A kind with a few records of it, ids and all of any JSON. */
const kindAndRows = kind.chain((k) => fc.tuple(fc.constant(k), fc.array(anyRecord(k, false), { maxLength: 4 })));

const RUNS = { numRuns: 60 };
const originalAdapter = apiClient.defaults.adapter;

function expectSound(k: EntityKind, records: readonly unknown[]): void {
  expect(records.flatMap((record) => unsound(k, record))).toEqual([]);
}

/** The first record of each kind, as a list per wire key. */
function listsOf(k: EntityKind, rows: unknown[]) {
  return { ...emptyLists(), [ENTITY_WIRE_ARRAY[k]]: rows };
}

beforeEach(async () => {
  await resetLocalDatabase();
  localStorage.clear();
});

afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
});

describe('every record from any source passes its schema', () => {
  test.prop([kindAndRows], { numRuns: 150 })('pull and push replies', async ([k, rows]) => {
    apiClient.defaults.adapter = fakeTransport(() => ({ status: 200, data: { data: { ...listsOf(k, rows), server_time: 1 } } })).adapter;
    const pulled = await pullChanges(0);
    const pushed = await pushChanges(emptyLists());
    const received = [...(pulled[ENTITY_WIRE_ARRAY[k] as keyof typeof pulled] as unknown[]), ...(pushed[ENTITY_WIRE_ARRAY[k] as keyof typeof pushed] as unknown[])];
    expectSound(k, received);
    // Stored as received, each is read back from the local database as it is.
    expect(received.map((record) => normalizeRecord(k, record))).toEqual(received);
  });

  test.prop([kindAndRecord], { numRuns: 30 })('hydrate from the local database', async ([k, row]) => {
    await getDatabase().table(ENTITY_TABLE[k]).put(row);
    const repo = getRepository();
    const read: Record<EntityKind, () => Promise<unknown[]>> = {
      task: () => repo.tasksByDateRange('0000-01-01', '9999-12-31'),
      anniversary: () => repo.allAnniversaries(),
      reminder: () => repo.allReminders(),
      note: () => repo.allNotes(),
      class: () => repo.allClasses(),
      habit: () => repo.allHabits(),
      focus: () => repo.allFocusSessions(),
    };
    expectSound(k, await read[k]());
    const stored = await repo.storedRecord(k, row.id as string);
    expectSound(k, [stored]);
    await getDatabase().table(ENTITY_TABLE[k]).clear();
  });

  test.prop([kindAndRows, fc.string({ maxLength: 200 })], RUNS)('imports: a JSON backup, a CSV file', ([k, rows], csv) => {
    if (!['task', 'anniversary', 'reminder', 'note', 'class'].includes(k)) return;
    // What comes through JSON: own `toJSON`, `valueOf` and `toString` fields that are no functions.
    const preview = parseBackupJson(JSON.stringify(listsOf(k, rows)));
    // An id that is no text is left out of the record, as the file lacks one.
    expectSound(k, preview.items.flatMap((item) => (item.record ? [{ ...item.record, id: String(item.record.id ?? 'x') }] : [])));
    for (const item of parseTaskCsv(csv).items) {
      expect([typeof item.label, typeof item.create?.content, typeof item.create?.date]).toEqual(['string', 'string', 'string']);
    }
  });

  test.prop([fc.array(anyRecord('task'), { maxLength: 3 }), fc.array(anyRecord('reminder'), { maxLength: 3 })], RUNS)(
    'legacy data of earlier page versions',
    (tasks, reminders) => {
      localStorage.setItem(`${legacySnapshotPrefix}u1`, JSON.stringify({ tasksByDate: { '2025-03-10': tasks }, reminders, pendingTasks: tasks }));
      const snapshot = readLegacySnapshot('u1')!;
      expectSound('task', [...Object.values(snapshot.tasksByDate).flat(), ...snapshot.pendingTasks]);
      expectSound('reminder', snapshot.reminders);
    },
  );

  test.prop([kindAndRecord], { numRuns: 30 })('local history: the list, its texts and a restore', async ([k, row]) => {
    const db = getDatabase();
    const id = await db.snapshots.add({ entity: k, recordId: String(row.id), snapshot: row as never, reason: 'update', createdAt: 1 });
    const [listed] = await getRepository().listSnapshots();
    expectSound(k, [listed.snapshot, (await getRepository().restoreSnapshot(id)).record]);
    expect(typeof recordSummary(k, listed.snapshot as never)).toBe('string');
    await db.snapshots.clear();
  });

  test.prop([kind, anyJson], RUNS)('server history: a version listed and one restored', (k, record) => {
    expect(typeof historyItemSummary({ entity: k, snapshot: JSON.stringify(record) })).toBe('string');
    let restored: unknown = null;
    try {
      restored = readRestored({ entity: k, record }).record;
    } catch (error) {
      expect((error as Error).message).toBe('服务器返回的记录无效');
    }
    if (restored) expectSound(k, [restored]);
  });

  test.prop([anyJson], RUNS)('timetable configuration replies', (value) => {
    const config = normalizeClassConfig(value);
    if (config === null) return;
    expect(normalizeClassConfig(config)).toEqual(config);
    const sound = testClassConfig();
    const fields = Object.keys(sound) as Array<keyof typeof sound>;
    expect(fields.filter((field) => typeof config[field] !== typeof sound[field])).toEqual([]);
    expect(config.periods.every((p) => [p.name, p.start, p.end].every((v) => typeof v === 'string'))).toBe(true);
  });
});

describe('what reads the records never throws', () => {
  test.prop([kindAndRecord, anyJson], RUNS)('the conflict summary reads any copy', ([k, row], value) => {
    expect(typeof conflictSummary(k, { ...row, id: 'x' } as MergeRecord)).toBe('string');
    expect(typeof conflictSummary(k, { id: 'x', content: value, title: value, name: value, date: value })).toBe('string');
  });

  test.prop([kind.chain((k) => fc.tuple(fc.constant(k), anyRecord(k), anyRecord(k), anyRecord(k), anyRecord(k)))], RUNS)(
    'the merge, and "mine" as the answer to its question',
    ([k, ...copies]) => {
      const [base, ours, theirs, stored] = copies.map((copy) => normalizeKind(k, { ...copy, id: 'same' }) as unknown as MergeRecord);
      const { merged, conflicts } = MERGE_BY_KIND[k](base, ours, theirs);
      expectSound(k, [merged]);
      const entry = { id: `${k}:same`, entity: k, recordId: 'same', summary: conflictSummary(k, theirs), ours, theirs, merged, base, fields: conflicts };
      expect(() => answerMine(entry, stored)).not.toThrow();
    },
  );

  describe('a push whose queued copy, stored base and server reply may hold anything', () => {
    beforeEach(() => {
      resetEngineForTests();
      useConflictStore.setState({ list: [] });
      useAuthStore.getState().loginWithTokens({
        user_id: 'u1', username: 'alice', role: 'user', device_id: 'd1', access_token: 'a', refresh_token: 'r',
      });
      markHydrated('u1');
    });

    afterEach(() => resetEngineForTests());

    test.prop([kind.chain((k) => fc.tuple(fc.constant(k), anyRecord(k), anyRecord(k), anyRecord(k)))], { numRuns: 30 })(
      'files the reply and asks its question with sound copies',
      async ([k, ours, base, theirs]) => {
        const db = getDatabase();
        const same = (copy: Record<string, unknown>) => ({ ...copy, id: 'same' });
        // As an older page left them: stored and queued as they came.
        await db.table(ENTITY_TABLE[k]).put(same(base));
        await db.pending.put({ key: `${k}:same`, entity: k, record: same(ours) as never, base: same(base) as never });
        apiClient.defaults.adapter = fakeTransport(() => ({ status: 200, data: { data: listsOf(k, [same(theirs)]) } })).adapter;
        await useSyncStore.getState().push();
        for (const entry of useConflictStore.getState().list) {
          expectSound(k, [entry.ours, entry.theirs, entry.merged, ...(entry.base ? [entry.base] : [])]);
          expect(typeof entry.summary).toBe('string');
        }
        useConflictStore.setState({ list: [] });
        await resetLocalDatabase();
      },
    );
  });

  test.prop([fc.array(anyRecord('reminder'), { maxLength: 5 }), fc.array(anyRecord('task'), { maxLength: 5 })], RUNS)(
    'the reminder engine and the daily roll-forward of tasks',
    (reminders, tasks) => {
      const now = new Date(2026, 1, 11, 10, 0);
      const sound = reminders.map((r) => normalizeKind('reminder', r));
      new ReminderEngine(new Map()).run(sound, now.getTime(), { loaded: true, silent: false, notify: () => undefined, advance: () => undefined });
      const rolled: Array<EntityRecordMap['task']> = tasks.map((t) => rollForwardTask(normalizeKind('task', t), now, 1));
      expectSound('task', rolled);
    },
  );
});
