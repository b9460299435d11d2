// The declared shape of every synced record kind and of the timetable configuration: each field
// with the rule that makes any stored or received value into the type the screens read. The
// record types (db/types) and the normaliser (db/normalize) both come from here, so no field can
// be declared without its rule.
//
// Records are open: fields not named here are handed out as stored. A field whose value does not
// pass its rule takes its default (a text "", a count null, an enumeration its first value, a
// time or day outside the calendar's years nothing to schedule from). Only own plain data is
// read: an object with its own `valueOf`, `toString` or `toJSON` is never converted, only
// replaced, so no screen meets one.
import * as v from 'valibot';
import { isCalendarTime, isCalendarYear } from '../domain/calendarRange';

export const DEFAULT_HABIT_COLOR = '#14b8a6';
export const DEFAULT_CLASS_COLOR = '#0d9488';
export const DEFAULT_COUNTDOWN_COLOR = '#f43f5e';

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** The number written in ASCII digits from `from` to `to` of the text, -1 if any is not one. */
function digitsAt(v: string, from: number, to: number): number {
  let n = 0;
  for (let i = from; i < to; i++) {
    const digit = v.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    n = n * 10 + digit;
  }
  return n;
}

/** A YYYY-MM-DD text naming a real calendar day (read char by char: it runs for every task read). */
export function isDayText(v: unknown): v is string {
  if (typeof v !== 'string' || v.length !== 10 || v[4] !== '-' || v[7] !== '-') return false;
  const year = digitsAt(v, 0, 4);
  const month = digitsAt(v, 5, 7);
  const day = digitsAt(v, 8, 10);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  return day <= (month === 2 && leap ? 29 : MONTH_DAYS[month - 1]);
}

export const isCalendarDay = (v: unknown): v is string => isDayText(v) && isCalendarYear(Number(v.slice(0, 4)));

const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;

// ---- what a rule keeps ----
// Nearly every stored or received record is sound already, and a read of ten thousand tasks runs
// through the normaliser. So each rule of a record's field also says which values it hands out as
// they are (equal, and in the same order inside), and such a record is passed on after one look
// at each field instead of being built again (db/normalize).

type Keeps = (value: unknown) => boolean;
const KEEPS = new WeakMap<object, Keeps>();

/** `rule`, declaring that it hands out every value for which `keeps` holds as it is. */
function keeping<S extends v.GenericSchema>(rule: S, keeps: Keeps): S {
  KEEPS.set(rule, keeps);
  return rule;
}

export const isText = (value: unknown): value is string => typeof value === 'string';
export const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isWholeCount = (value: unknown) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 && !Object.is(value, -0);
export const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
/** Names an object schema never hands on (valibot leaves them out). */
const DROPPED_NAMES = ['__proto__', 'prototype', 'constructor'];
const isDroppedName = (key: string) => DROPPED_NAMES.includes(key);

/** A list whose every entry is kept as it is (a hole reads as undefined, which no entry rule keeps). */
function keepsEvery(value: unknown, keeps: Keeps): value is unknown[] {
  if (!Array.isArray(value)) return false;
  for (const entry of value) if (!keeps(entry)) return false;
  return true;
}

/** An object whose own names start with `names`, in that order, and hold no name a schema drops. */
function namesStartWith(value: Record<string, unknown>, names: readonly string[], only = false): boolean {
  const own = Object.keys(value);
  if (only ? own.length !== names.length : own.length < names.length) return false;
  for (let i = 0; i < names.length; i++) if (own[i] !== names[i]) return false;
  return !own.some(isDroppedName);
}

// ---- field rules ----

const finite = v.pipe(v.number(), v.finite());

/** A text as stored; a finite number or a flag reads as its text. */
const anyText = v.union([v.string(), v.pipe(v.union([finite, v.boolean()]), v.transform(String))]);

/** A text field: anything but a text, a number or a flag reads as "". */
export const text = keeping(v.fallback(anyText, ''), isText);

/** true or false by truthiness (an object is true, whatever its `valueOf` says). */
const flag = keeping(
  v.fallback(v.pipe(v.unknown(), v.transform((value): boolean => Boolean(value))), false),
  (value) => typeof value === 'boolean',
);

const numberOr = (fallback: number) => keeping(v.fallback(finite, fallback), isFiniteNumber);

/** A finite number rounded down, below 0 read as 0 (a series whose repetitions are used up). */
const wholeCount = v.pipe(finite, v.transform((n) => Math.max(0, Math.floor(n))));

/** Repetitions left: a finite number, rounded down and at least 0; anything else null (unlimited). */
const count = keeping(v.fallback(v.nullable(wholeCount), null), (value) => value === null || isWholeCount(value));

/** A finite number rounded down and at least 0; anything else 0. */
const countOrZero = keeping(v.fallback(wholeCount, 0), isWholeCount);

const isOneOf = (values: readonly string[]) => (value: unknown) => (values as readonly unknown[]).includes(value);

const oneOf = <const T extends readonly [string, ...string[]]>(values: T, fallback: T[number]) =>
  keeping(v.fallback(v.picklist(values), fallback), isOneOf(values));

const COLOR = /^#[0-9a-fA-F]{6}$/;
const color = (fallback: string) =>
  keeping(v.fallback(v.pipe(v.string(), v.regex(COLOR)), fallback), (value) => isText(value) && COLOR.test(value));

/**
 * A list of the entries that pass `entry`, each as it hands it out; not a list: empty. `keeps`
 * says which entries `entry` hands out as they are.
 */
function listOf<T extends v.GenericSchema>(entry: T, keeps: Keeps) {
  return keeping(
    v.fallback(
      v.pipe(
        v.array(v.unknown()),
        v.transform((list) => {
          const out: Array<v.InferOutput<T>> = [];
          for (const item of list) {
            const result = v.safeParse(entry, item);
            if (result.success) out.push(result.output);
          }
          return out;
        }),
      ),
      [],
    ),
    (value) => keepsEvery(value, keeps),
  );
}

/**
 * YYYY-MM-DD, a real calendar day; "" for anything else. A record whose stored day is not one is
 * left out where records are listed (db/normalize), as nothing places it.
 */
const day = keeping(v.fallback(v.custom<string>(isDayText), ''), (value) => value === '' || isDayText(value));

/** Milliseconds whose local day lies within the calendar's years. */
const calendarTime = v.custom<number>(isCalendarTime);

/** A stamp: a finite number, or a text of one (as some stores wrote it); else 0. */
const stamp = keeping(
  v.fallback(v.union([finite, v.pipe(v.string(), v.nonEmpty(), v.transform(Number), v.finite())]), 0),
  isFiniteNumber,
);

/** A text as stored; anything but a text is "" (no conversion). */
const plainText = keeping(v.fallback(v.string(), ''), isText);

// ---- the kinds ----

/** Identity and time fields every synced record carries. */
export const identitySchema = v.looseObject({
  /** Checked before a record is handed out (db/normalize): one without is left out. */
  id: plainText,
  user_id: text,
  /** Workspace id; null for the main workspace. */
  sub_account_id: keeping(v.fallback(v.nullable(anyText), null), (value) => value === null || isText(value)),
  /** Milliseconds since the epoch. */
  created_at: numberOr(0),
  updated_at: stamp,
  /** Set once the record is a tombstone: absent or null while alive; any other value stays one. */
  deleted_at: keeping(
    v.optional(v.fallback(v.nullable(finite), 1)),
    (value) => value === undefined || value === null || isFiniteNumber(value),
  ),
});
const identity = identitySchema.entries;

const subtask = v.looseObject({ text: v.string(), done: flag });
const keepsSubtask = (value: unknown) =>
  isPlainObject(value) && namesStartWith(value, ['text', 'done']) && isText(value.text) && typeof value.done === 'boolean';

const TIME = /^\d{2}:\d{2}$/;

export const taskSchema = v.looseObject({
  ...identity,
  date: day,
  content: text,
  completed: flag,
  sort_order: numberOr(0),
  postpone_count: countOrZero,
  /** A recurrence rule text (domain/recurrence); an unknown one has no next occurrence. */
  recurrence: plainText,
  /** Repetitions left, the current one included; null = unlimited. */
  count,
  finished: flag,
  priority: oneOf(['', 'low', 'medium', 'high'], ''),
  /** "HH:MM", or "" for all day. */
  time: keeping(v.fallback(v.pipe(v.string(), v.regex(TIME)), ''), (value) => value === '' || (isText(value) && TIME.test(value))),
  subtasks: listOf(subtask, keepsSubtask),
  tags: listOf(v.string(), isText),
});

const COUNTDOWN_RULES = ['monthly', 'hundred_day', 'yearly', 'countup'] as const;

export const anniversarySchema = v.looseObject({
  ...identity,
  title: text,
  /** YYYY-MM-DD, a day of the calendar's years; "" for a stored day outside them. */
  target_date: keeping(v.fallback(v.custom<string>(isCalendarDay), ''), (value) => value === '' || isCalendarDay(value)),
  rules: listOf(v.picklist(COUNTDOWN_RULES), isOneOf(COUNTDOWN_RULES)),
  color: color(DEFAULT_COUNTDOWN_COLOR),
  category: oneOf(['default', 'birthday', 'holiday', 'anniversary', 'exam'], 'default'),
  calendar: oneOf(['solar', 'lunar'], 'solar'),
});

/** Integer days 1 to 30, once each, ascending. */
const isAdvanceDay = (value: unknown) => typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 30;
const ascending = (days: readonly number[]) => days.every((d, i) => i === 0 || d > days[i - 1]);
const advanceDays = keeping(
  v.fallback(
    v.pipe(
      listOf(v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(30)), isAdvanceDay),
      v.transform((days) => (ascending(days) ? days : [...new Set(days)].sort((a, b) => a - b))),
    ),
    [],
  ),
  (value) => keepsEvery(value, isAdvanceDay) && ascending(value as number[]),
);

export const reminderSchema = v.looseObject({
  ...identity,
  content: text,
  /**
   * Milliseconds: the first time it fires, within the calendar's years; a stored time outside
   * them is handed out as 0 with `finished` set (db/normalize).
   */
  trigger_at: keeping(v.fallback(calendarTime, 0), isCalendarTime),
  recurrence: plainText,
  count,
  fired_count: countOrZero,
  finished: flag,
  advance_days: advanceDays,
});

export const noteSchema = v.looseObject({
  ...identity,
  title: text,
  content: text,
  pinned: flag,
});

export const classSchema = v.looseObject({
  ...identity,
  name: text,
  /** 1 (Monday) to 7 (Sunday). */
  weekday: numberOr(0),
  /** Period number from 1. */
  period: numberOr(0),
  start_time: text,
  end_time: text,
  location: text,
  teacher: text,
  color: color(DEFAULT_CLASS_COLOR),
  week_pattern: oneOf(['all', 'odd', 'even'], 'all'),
});

/** YYYY-MM-DD to 1 for each day checked in. */
const habitDays = keeping(
  v.fallback(
    v.pipe(
      v.record(v.string(), v.unknown()),
      v.transform((days) => {
        const out: Record<string, 1> = {};
        for (const [day, mark] of Object.entries(days)) if (DAY_KEY.test(day) && mark === 1) out[day] = 1;
        return out;
      }),
    ),
    {},
  ),
  (value) => isPlainObject(value) && Object.keys(value).every((day) => DAY_KEY.test(day) && value[day] === 1),
);

export const habitSchema = v.looseObject({
  ...identity,
  name: text,
  color: color(DEFAULT_HABIT_COLOR),
  /** The name of a `habitIcons` choice; any other text draws the check, and is kept for whoever set it. */
  icon: plainText,
  schedule: oneOf(['daily', 'weekly'], 'daily'),
  weekly_target: numberOr(0),
  records: habitDays,
  archived: flag,
});

/** A focus session: start within the calendar's years, 1 to 120 minutes, the task focused on or null. */
const focusSession = v.object({
  s: calendarTime,
  m: v.pipe(v.number(), v.minValue(1), v.maxValue(120)),
  t: v.fallback(v.nullable(v.string()), null),
});

const keepsSession = (value: unknown) =>
  isPlainObject(value) &&
  namesStartWith(value, ['s', 'm', 't'], true) &&
  isCalendarTime(value.s) &&
  typeof value.m === 'number' &&
  value.m >= 1 &&
  value.m <= 120 &&
  (value.t === null || isText(value.t));

export const focusSchema = v.looseObject({
  ...identity,
  date: day,
  /** One session per start: a later one with a start already seen is left out. */
  sessions: keeping(
    v.fallback(
      v.pipe(
        listOf(focusSession, keepsSession),
        v.transform((sessions) => {
          const seen = new Set<number>();
          return sessions.filter((s) => !seen.has(s.s) && seen.add(s.s));
        }),
      ),
      [],
    ),
    (value) => keepsEvery(value, keepsSession) && new Set(value.map((s) => (s as { s: number }).s)).size === value.length,
  ),
});

const periodTemplate = v.fallback(v.looseObject({ name: text, start: text, end: text }), () => ({ name: '', start: '', end: '' }));

/** Timetable configuration: one per user, saved through its own endpoint. */
export const classConfigSchema = v.looseObject({
  id: text,
  user_id: text,
  /** Monday of teaching week 1, or "" when weeks are not counted. */
  term_start: v.fallback(v.string(), ''),
  /** 0 reads as the default. */
  term_weeks: numberOr(0),
  /** Every entry keeps its place, as classes count periods by it. */
  periods: v.fallback(v.array(periodTemplate), []),
  updated_at: stamp,
});

export const RECORD_SCHEMAS = {
  task: taskSchema,
  anniversary: anniversarySchema,
  reminder: reminderSchema,
  note: noteSchema,
  class: classSchema,
  habit: habitSchema,
  focus: focusSchema,
};

/**
 * For each kind, whether its schema hands out a row's own copy (`{ ...row }`) as it is: every
 * declared field holds a value its rule keeps (an optional one may be absent), and the row holds
 * no symbol, no name a schema drops and no declared name it does not own. Every declared field must say what
 * it keeps.
 */
export const KEPT_AS_IS = Object.fromEntries(
  Object.entries(RECORD_SCHEMAS).map(([kind, schema]) => {
    const names = Object.keys(schema.entries);
    const rules = names.map((name) => {
      const keeps = KEEPS.get(schema.entries[name as keyof typeof schema.entries]);
      if (!keeps) throw new Error(`${kind}.${name} does not say which values it keeps`);
      return keeps;
    });
    const keptAsIs = (row: Record<string, unknown>, copy: Record<string, unknown>) => {
      if (DROPPED_NAMES.some((name) => Object.hasOwn(row, name)) || Object.getOwnPropertySymbols(row).length > 0) return false;
      for (let i = 0; i < names.length; i++) {
        const value = copy[names[i]];
        if (!rules[i](value) || (value === undefined && names[i] in row)) return false;
      }
      return true;
    };
    return [kind, keptAsIs];
  }),
) as Record<keyof typeof RECORD_SCHEMAS, (row: Record<string, unknown>, copy: Record<string, unknown>) => boolean>;

/** The declared fields of a schema, without the open rest every record may carry. */
export type Declared<S extends { entries: v.ObjectEntries }> = v.InferOutput<v.ObjectSchema<S['entries'], undefined>>;

// ---- the tables that come from the declarations ----

type RecordKindName = keyof typeof RECORD_SCHEMAS;

/** Who and when: fields every record carries that no merge compares field by field. */
const UNMERGED = ['id', 'user_id', 'created_at', 'updated_at', 'deleted_at'] as const;
/** Merged like any field, and named last in every kind's list. */
const WORKSPACE = 'sub_account_id';

/** Per kind, the field whose items a merge only ever adds (check-in days, focus rounds) instead of choosing a side. */
export const UNITED_FIELDS = { habit: 'records', focus: 'sessions' } as const satisfies Partial<Record<RecordKindName, string>>;

type UnitedField<K extends RecordKindName> = K extends keyof typeof UNITED_FIELDS ? (typeof UNITED_FIELDS)[K] : never;

/**
 * The fields of kind `K` a merge compares one by one. A table that needs a line for each of them
 * (the conflict question's labels) is typed `SyncFieldTable<…>`, so a field declared above
 * without its line does not compile.
 */
export type SyncField<K extends RecordKindName> = Exclude<
  keyof (typeof RECORD_SCHEMAS)[K]['entries'] & string,
  (typeof UNMERGED)[number] | UnitedField<K>
>;

/** One line for every merged field of every kind (see `SyncField`). */
export type SyncFieldTable<T> = { readonly [K in RecordKindName]: Readonly<Record<SyncField<K>, T>> };

function syncFieldsOf<K extends RecordKindName>(kind: K): ReadonlyArray<SyncField<K>> {
  const united: string | undefined = (UNITED_FIELDS as Partial<Record<RecordKindName, string>>)[kind];
  const own = Object.keys(RECORD_SCHEMAS[kind].entries).filter(
    (name) => !(UNMERGED as readonly string[]).includes(name) && name !== WORKSPACE && name !== united,
  );
  return [...own, WORKSPACE] as Array<SyncField<K>>;
}

/**
 * Per kind, the fields a merge compares one by one, in the order declared, the workspace last: a
 * field declared here is merged (and asked about) without another list to extend. The server's
 * lists are held to these and the united fields by a test (sync/syncFields.test.ts).
 */
export const SYNC_FIELDS = Object.fromEntries(
  (Object.keys(RECORD_SCHEMAS) as RecordKindName[]).map((kind) => [kind, syncFieldsOf(kind)]),
) as unknown as { readonly [K in RecordKindName]: ReadonlyArray<SyncField<K>> };

/** The settings of the timetable configuration a save sends and a merge compares: all but who and when. */
export type ClassConfigSetting = Exclude<keyof typeof classConfigSchema.entries, 'id' | 'user_id' | 'updated_at'>;
export const CLASS_CONFIG_SETTINGS = Object.keys(classConfigSchema.entries).filter(
  (name) => !['id', 'user_id', 'updated_at'].includes(name),
) as ClassConfigSetting[];
