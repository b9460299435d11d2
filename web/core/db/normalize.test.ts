import { fc, test as propertyTest } from '@fast-check/vitest';
import { describe, expect, test } from 'vitest';
import { builtBySchema, isDayText, normalizeKind, normalizeRecord } from './normalize';
import { KEPT_AS_IS } from './schema';
import { CALENDAR_TIMES } from '../domain/calendarRange';
import { anyRecord, HOSTILE_VALUES, junkFrom } from '../testing/junk';
import { testAnniversary, testClass, testFocus, testHabit, testNote, testReminder, testTask } from '../testing/records';
import { unsound } from '../testing/shapes';
import { ENTITY_KINDS, type EntityKind } from './types';

const normalizeTask = (row: unknown) => normalizeKind('task', row);
const normalizeAnniversary = (row: unknown) => normalizeKind('anniversary', row);
const normalizeReminder = (row: unknown) => normalizeKind('reminder', row);
const normalizeNote = (row: unknown) => normalizeKind('note', row);
const normalizeClass = (row: unknown) => normalizeKind('class', row);
const normalizeHabit = (row: unknown) => normalizeKind('habit', row);
const normalizeFocusRecord = (row: unknown) => normalizeKind('focus', row);

const base = { id: 'r1', user_id: 'u1', created_at: 1, updated_at: 2, extra_field: { keep: true } };

type Case = [string, Record<string, unknown>, Record<string, unknown>];

function runCases(normalise: (row: unknown) => object, cases: Case[]) {
  test.each(cases)('%s', (_name, stored, expected) => {
    const row = { ...base, ...stored };
    const snapshot = JSON.stringify(row);
    const out = normalise(row) as Record<string, unknown>;
    expect(out).toMatchObject(expected);
    // Unknown fields travel through; the stored row is never changed in place.
    expect(out.extra_field).toEqual({ keep: true });
    expect(JSON.stringify(row)).toBe(snapshot);
    expect(out).not.toBe(row);
  });
}

describe('normalizeTask', () => {
  runCases(normalizeTask, [
    [
      'bad priority, one-digit hour, fractional count, null recurrence',
      { priority: 'urgent', time: '9:30', postpone_count: 2.7, recurrence: null },
      { priority: '', time: '', postpone_count: 2, recurrence: '' },
    ],
    ['negative postpone count', { postpone_count: -1 }, { postpone_count: 0 }],
    ['text postpone count', { postpone_count: '3' }, { postpone_count: 0 }],
    ['infinite postpone count', { postpone_count: Infinity }, { postpone_count: 0 }],
    [
      'valid values kept',
      { priority: 'high', time: '09:30', postpone_count: 4, recurrence: 'weekly', tags: ['a'] },
      { priority: 'high', time: '09:30', postpone_count: 4, recurrence: 'weekly', tags: ['a'] },
    ],
    [
      'truthy unknown recurrence kept as stored',
      { recurrence: 'every_n_days:999' },
      { recurrence: 'every_n_days:999' },
    ],
    [
      'subtasks: only objects with a text field',
      { subtasks: [{ text: 'a', done: true }, 'bare', null, { done: false }, { text: 5 }] },
      { subtasks: [{ text: 'a', done: true }] },
    ],
    ['subtasks not a list', { subtasks: 'x' }, { subtasks: [] }],
    ['tags: text entries only', { tags: ['a', 1, null, 'b'] }, { tags: ['a', 'b'] }],
    ['tags not a list', { tags: { a: 1 } }, { tags: [] }],
    ['finished by truthiness', { finished: 'yes' }, { finished: true }],
    ['finished zero', { finished: 0 }, { finished: false }],
    ['missing fields get defaults', {}, { sub_account_id: null, recurrence: '', finished: false, priority: '', time: '', subtasks: [], tags: [], postpone_count: 0 }],
    ['workspace kept', { sub_account_id: 'ws' }, { sub_account_id: 'ws' }],
    [
      'identity and order of the wrong type',
      { user_id: 7, created_at: 'x', updated_at: null, sort_order: Number.NaN, content: 5 },
      { user_id: '7', created_at: 0, updated_at: 0, sort_order: 0, content: '5' },
    ],
  ]);

  test.each([
    ['user_id', 7, '7'],
    ['sub_account_id', undefined, null],
    ['created_at', 'x', 0],
    ['updated_at', '12', 12],
    ['date', 5, ''],
    ['content', null, ''],
    ['sort_order', Infinity, 0],
    ['postpone_count', 1.5, 1],
    ['postpone_count', -1, 0],
    ['recurrence', null, ''],
    ['finished', 1, true],
    ['priority', 'urgent', ''],
    ['time', '9:30', ''],
    ['subtasks', [{ text: 'a' }, 'x'], [{ text: 'a', done: false }]],
    ['tags', ['a', 1], ['a']],
  ])('a task sound but for its %s (%j) is handed out repaired there', (field, stored, repaired) => {
    const row = { ...testTask('t'), [field]: stored };
    const out = normalizeTask(row);
    expect(out).not.toBe(row);
    expect(out).toEqual({ ...row, [field]: repaired });
  });

  test.each([
    [3, 3],
    [2.7, 2],
    [0, 0],
    [null, null],
    [-1, 0],
    [-0.5, 0],
    ['7', null],
    [{}, null],
    [{ valueOf: 0, toString: 0 }, null],
    [Infinity, null],
  ])('count %j is handed out as %j, by tasks and reminders alike', (stored, count) => {
    expect(normalizeTask({ ...base, count: stored }).count).toBe(count);
    expect(normalizeReminder({ ...base, count: stored }).count).toBe(count);
  });

  test('completed by truthiness', () => {
    expect(normalizeTask({ ...base, completed: 'odd' }).completed).toBe(true);
    expect(normalizeTask({ ...base, completed: 0 }).completed).toBe(false);
  });
});

describe('normalizeAnniversary', () => {
  runCases(normalizeAnniversary, [
    ['capital-L Lunar is solar', { calendar: 'Lunar' }, { calendar: 'solar' }],
    ['lunar kept', { calendar: 'lunar' }, { calendar: 'lunar' }],
    ['unknown category', { category: 'trip' }, { category: 'default' }],
    ['known category kept', { category: 'exam' }, { category: 'exam' }],
    ['category named like an inherited method', { category: 'constructor' }, { category: 'default' }],
    [
      'rules: the four kinds only, in order',
      { rules: ['yearly', '__proto__', 'constructor', 'Monthly', 'countup', 7] },
      { rules: ['yearly', 'countup'] },
    ],
    ['colour not #rrggbb', { color: 'red' }, { color: '#f43f5e' }],
    ['colour kept', { color: '#3B82F6' }, { color: '#3B82F6' }],
    ['a day before the lunar library\'s Gregorian years', { target_date: '1582-10-14' }, { target_date: '' }],
    ['year 1', { target_date: '0001-05-01' }, { target_date: '' }],
    ['the first day of 1583 kept', { target_date: '1583-01-01' }, { target_date: '1583-01-01' }],
    ['the last day of 9999 kept', { target_date: '9999-12-31' }, { target_date: '9999-12-31' }],
    ['missing workspace', { sub_account_id: undefined }, { sub_account_id: null, category: 'default', calendar: 'solar' }],
  ]);
});

describe('normalizeReminder', () => {
  runCases(normalizeReminder, [
    ['advance days filtered, unique, ascending', { advance_days: [3, 1, 3, 0, 31, 2.5] }, { advance_days: [1, 3] }],
    ['bounds included', { advance_days: [30, 1, '5'] }, { advance_days: [1, 30] }],
    ['not a list', { advance_days: 3 }, { advance_days: [], sub_account_id: null }],
    ['the earliest time a Date holds', { trigger_at: -8.64e15, recurrence: 'daily' }, { trigger_at: 0, finished: true, recurrence: 'daily' }],
    ['the latest time a Date holds', { trigger_at: 8.64e15 }, { trigger_at: 0, finished: true }],
    ['an instant just before 1583', { trigger_at: CALENDAR_TIMES.first - 1 }, { trigger_at: 0, finished: true }],
    ['the first instant of 1583 kept', { trigger_at: CALENDAR_TIMES.first, finished: 0 }, { trigger_at: CALENDAR_TIMES.first, finished: false }],
    ['the last instant of 9999 kept', { trigger_at: CALENDAR_TIMES.last }, { trigger_at: CALENDAR_TIMES.last, finished: false }],
  ]);
});

describe('normalizeNote', () => {
  runCases(normalizeNote, [
    ['null workspace', { sub_account_id: null, title: 't' }, { sub_account_id: null, title: 't' }],
    ['missing workspace', {}, { sub_account_id: null }],
  ]);
});

describe('normalizeClass', () => {
  runCases(normalizeClass, [
    ['no week pattern', {}, { week_pattern: 'all', sub_account_id: null, color: '#0d9488' }],
    ['other text', { week_pattern: 'weird' }, { week_pattern: 'all' }],
    ['inherited names', { week_pattern: '__proto__' }, { week_pattern: 'all' }],
    ['odd kept', { week_pattern: 'odd' }, { week_pattern: 'odd' }],
    ['even and the colour kept', { week_pattern: 'even', color: '#7e22ce' }, { week_pattern: 'even', color: '#7e22ce' }],
    ['colour of three digits', { color: '#abc' }, { color: '#0d9488' }],
  ]);
});

describe('normalizeHabit', () => {
  runCases(normalizeHabit, [
    [
      'records: day keys mapped to exactly 1',
      { records: { '2025-01-01': 1, '2025-1-2': 1, '2025-01-03': true }, color: '' },
      { records: { '2025-01-01': 1 }, color: '#14b8a6' },
    ],
    ['records not an object', { records: 'x' }, { records: {} }],
    ['schedule weekly kept', { schedule: 'weekly', weekly_target: 3 }, { schedule: 'weekly', weekly_target: 3 }],
    ['schedule other', { schedule: 'Weekly', weekly_target: 'three' }, { schedule: 'daily', weekly_target: 0 }],
    ['icon and colour', { icon: 5, color: '#ff0000', archived: 1 }, { icon: '', color: '#ff0000', archived: true }],
    ['known icon kept', { icon: 'book' }, { icon: 'book' }],
    ['icon the picker does not offer', { icon: 'constructor', color: 'teal' }, { icon: 'constructor', color: '#14b8a6' }],
    ['defaults', {}, { records: {}, schedule: 'daily', weekly_target: 0, archived: false, icon: '', color: '#14b8a6', sub_account_id: null }],
  ]);

  test('records keep no entries beyond the valid ones', () => {
    const out = normalizeHabit({ ...base, records: { '2025-01-01': 1, x: 1 } });
    expect(Object.keys(out.records)).toEqual(['2025-01-01']);
  });
});

describe('normalizeFocusRecord', () => {
  runCases(normalizeFocusRecord, [
    [
      'duplicate start and out-of-range minutes dropped',
      { sessions: [{ s: 100, m: 25 }, { s: 100, m: 30 }, { s: 200, m: 0 }, { s: 300, m: 121 }] },
      { sessions: [{ s: 100, m: 25, t: null }] },
    ],
    [
      'task id kept, non-objects and text numbers dropped',
      { sessions: [{ s: 1, m: 1, t: 'task' }, null, 'x', { s: '2', m: 5 }, { s: 3, m: 120, t: null }] },
      { sessions: [{ s: 1, m: 1, t: 'task' }, { s: 3, m: 120, t: null }] },
    ],
    ['not a list', { sessions: {} }, { sessions: [], sub_account_id: null }],
    [
      'starts no calendar day holds dropped',
      { sessions: [{ s: -8.64e15, m: 5 }, { s: Number.NaN, m: 5 }, { s: 8.64e15, m: 5 }, { s: 7, m: 5 }] },
      { sessions: [{ s: 7, m: 5, t: null }] },
    ],
  ]);

  test('a session holds only s, m and t', () => {
    const out = normalizeFocusRecord({ ...base, sessions: [{ s: 1, m: 2, t: null, junk: 1 }] });
    expect(out.sessions[0]).toStrictEqual({ s: 1, m: 2, t: null });
  });
});

describe('records from another account or an older page', () => {
  test.each([
    ['object as content, tags as a text', normalizeTask, { content: { a: 1 }, tags: 'a,b', subtasks: null }, { content: '', tags: [], subtasks: [] }],
    ['number as title, rules as an object', normalizeAnniversary, { title: 42, rules: { yearly: true } }, { title: '42', rules: [] }],
    ['trigger text and object recurrence', normalizeReminder, { trigger_at: 'x', recurrence: { every: 1 }, fired_count: null }, { trigger_at: 0, recurrence: '', fired_count: 0 }],
    ['null title, text pinned', normalizeNote, { title: null, content: ['x'], pinned: 'no' }, { title: '', content: '', pinned: true }],
    ['object week pattern', normalizeClass, { week_pattern: { odd: 1 }, name: undefined, weekday: '2' }, { week_pattern: 'all', name: '', weekday: 0 }],
    ['far trigger time', normalizeReminder, { trigger_at: -8.64e15, content: '交房租' }, { trigger_at: 0, finished: true, content: '交房租' }],
    ['records as a list', normalizeHabit, { records: ['2025-01-01'], name: { x: 1 } }, { records: {}, name: '' }],
    ['session task as an object', normalizeFocusRecord, { sessions: [{ s: 1, m: 5, t: { id: 'x' } }] }, { sessions: [{ s: 1, m: 5, t: null }] }],
    ['identity fields of the wrong type', normalizeNote, { user_id: 7, created_at: 'x', updated_at: '12', sub_account_id: 5 }, { user_id: '7', created_at: 0, updated_at: 12, sub_account_id: '5' }],
  ] as const)('%s', (_name, normalise, stored, expected) => {
    expect(normalise({ ...base, ...stored })).toMatchObject(expected);
  });

  test('a sound record is handed out unchanged', () => {
    const records = [
      testTask('t', { tags: ['a'], subtasks: [{ text: 's', done: false }] }),
      testAnniversary('a'),
      testReminder('r', { advance_days: [1, 3] }),
      testNote('n'),
      testClass('c'),
      testHabit('h', { records: { '2025-01-01': 1 } }),
      testFocus('f', { sessions: [{ s: 1, m: 25, t: null }] }),
    ];
    const kinds = ['task', 'anniversary', 'reminder', 'note', 'class', 'habit', 'focus'] as const;
    kinds.forEach((kind, i) => expect(normalizeRecord(kind, records[i])).toEqual(records[i]));
  });

  test.each([
    ['task', { ...testTask('t'), date: '2025-02-30' }],
    ['task', { ...testTask('t'), date: undefined }],
    ['task', { ...testTask('t'), id: { x: 1 } }],
    ['task', { ...testTask('t'), id: '' }],
    ['anniversary', { ...testAnniversary('a'), target_date: 'soon' }],
    ['reminder', { ...testReminder('r'), trigger_at: 'x' }],
    ['reminder', { ...testReminder('r'), trigger_at: null }],
    ['reminder', { ...testReminder('r'), trigger_at: 1e20 }],
    ['class', { ...testClass('c'), weekday: 'Monday' }],
    ['focus', { ...testFocus('f'), date: 20250101 }],
    ['note', 'just a text'],
    ['habit', ['a list']],
    ['habit', null],
  ] as const)('a %s that cannot be placed is left out (%#)', (kind, row) => {
    expect(normalizeRecord(kind, row)).toBeNull();
  });

  test('the day check knows leap years', () => {
    expect(['2024-02-29', '2000-02-29', '2025-12-31'].map(isDayText)).toEqual([true, true, true]);
    const odd = ['2025-02-29', '1900-02-29', '2025-13-01', '2025-00-10', '2025-1-01', '2025-01-32', '2025/01/01', '2025-0a-01', '-025-01-01', '２０２５-01-01', '2025-01-1 ', '0000-01-00'];
    expect(odd.map(isDayText)).toEqual(odd.map(() => false));
    expect(['0000-01-01', '9999-12-31'].map(isDayText)).toEqual([true, true]);
  });
});

/** A field that places a record: a record whose value there cannot be read is left out. */
const PLACING: Record<EntityKind, readonly string[]> = {
  task: ['id', 'date'],
  anniversary: ['id', 'target_date'],
  reminder: ['id', 'trigger_at'],
  note: ['id'],
  class: ['id', 'weekday', 'period'],
  habit: ['id'],
  focus: ['id', 'date'],
};

const SAMPLES: Record<EntityKind, object> = {
  task: testTask('t', { tags: ['a'], subtasks: [{ text: 's', done: false }], recurrence: 'daily' }),
  anniversary: testAnniversary('a'),
  reminder: testReminder('r', { advance_days: [1, 3], recurrence: 'weekly' }),
  note: testNote('n'),
  class: testClass('c', { week_pattern: 'odd' }),
  habit: testHabit('h', { records: { '2025-01-01': 1 }, icon: 'run' }),
  focus: testFocus('f'),
};

/** A copy of the record with one own field set, "__proto__" included. */
function withField(record: object, field: string, value: unknown): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...record };
  Object.defineProperty(copy, field, { value, enumerable: true, writable: true, configurable: true });
  return copy;
}

const shown = (v: unknown) =>
  typeof v === 'string' && v.length > 20 ? `${v.slice(0, 20)}…` : typeof v === 'object' && v !== null ? JSON.stringify(v) : String(v);

describe('records of any shape', () => {
  test.each(ENTITY_KINDS)('a %s with any odd value in any one field comes out in its declared shape, or left out for a placing field', (kind) => {
    const faults: string[] = [];
    for (const field of [...Object.keys(SAMPLES[kind]), '__proto__', 'extra']) {
      for (const value of HOSTILE_VALUES) {
        const out = normalizeRecord(kind, withField(SAMPLES[kind], field, value));
        const where = `${field} = ${shown(value)}`;
        if (out === null) {
          if (!PLACING[kind].includes(field)) faults.push(`left out for ${where}`);
        } else {
          faults.push(...unsound(kind, out).map((bad) => `${bad} for ${where}`));
        }
      }
    }
    expect(faults).toEqual([]);
  });

  test.each([1, 2, 3, 5, 8, 13, 21, 34])('records of every kind spoiled in several fields by seed %i come out in their declared shapes', (seed) => {
    const junk = junkFrom(seed);
    const faults: string[] = [];
    for (const kind of ENTITY_KINDS) {
      for (const row of junk.listOf(SAMPLES[kind], 40)) {
        const out = normalizeRecord(kind, row);
        if (out !== null) faults.push(...unsound(kind, out));
      }
    }
    expect(faults).toEqual([]);
  });
});

/** The value's names, in order, at every depth: two values of equal shape and order read alike. */
function namesInOrder(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(namesInOrder);
  if (typeof value !== 'object' || value === null) return typeof value;
  return Object.keys(value).map((key) => [key, namesInOrder((value as Record<string, unknown>)[key])]);
}

/** `normalizeKind`'s copy of a row its rules keep, and the row built afresh by the schema, are one record. */
function expectAsBuilt(kind: EntityKind, row: Record<string, unknown>) {
  const out = normalizeKind(kind, row);
  const built = builtBySchema(kind, row);
  expect(out).toStrictEqual(built);
  expect(namesInOrder(out)).toEqual(namesInOrder(built));
}

describe('rows handed out as they are', () => {
  test.each(ENTITY_KINDS)('a sound %s is kept as it is, and comes out as the schema builds it', (kind) => {
    const row = SAMPLES[kind] as Record<string, unknown>;
    expect(KEPT_AS_IS[kind](row, { ...row })).toBe(true);
    expectAsBuilt(kind, row);
  });

  test.each(ENTITY_KINDS)('a %s with any odd value in any one field comes out as the schema builds it', (kind) => {
    for (const field of [...Object.keys(SAMPLES[kind]), '__proto__', 'prototype', 'extra']) {
      for (const value of HOSTILE_VALUES) expectAsBuilt(kind, withField(SAMPLES[kind], field, value));
    }
  });

  propertyTest.prop([fc.constantFrom(...ENTITY_KINDS).chain((kind) => fc.tuple(fc.constant(kind), anyRecord(kind)))], {
    numRuns: 300,
    seed: 63,
  })('any record of any kind comes out as the schema builds it', ([kind, row]) => {
    expectAsBuilt(kind, row);
  });

  test.each([
    ['task', { subtasks: [{ done: false, text: 's' }] }],
    ['task', { subtasks: [{ text: 's', x: 1, done: false }] }],
    ['task', { subtasks: [{ text: 's', done: false, x: 1 }], tags: ['a', 'b'] }],
    ['reminder', { advance_days: [3, 1] }],
    ['reminder', { advance_days: [1, 1] }],
    ['focus', { sessions: [{ m: 25, s: Date.UTC(2025, 0, 1), t: null }] }],
    ['focus', { sessions: [{ s: Date.UTC(2025, 0, 1), m: 25, t: null, x: 1 }] }],
    ['focus', { sessions: [{ s: Date.UTC(2025, 0, 1), m: 25 }] }],
    ['habit', { records: { '2025-01-01': 1, '2025-01-02': true } }],
  ] as const)('a %s whose lists or their entries differ from what the schema builds comes out as it builds them (%#)', (kind, fields) => {
    expectAsBuilt(kind, { ...SAMPLES[kind], ...fields });
  });

  test('a declared field not owned, or held beside a symbol, is built afresh', () => {
    const inherited = Object.create({ content: 'from the prototype' }) as Record<string, unknown>;
    Object.assign(inherited, testTask('t'));
    delete inherited.content;
    expectAsBuilt('task', inherited);
    const withSymbol = { ...testTask('t'), [Symbol('x')]: 1 };
    expect(KEPT_AS_IS.task(withSymbol, { ...withSymbol })).toBe(false);
  });
});
