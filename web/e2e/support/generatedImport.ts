/**
 * Seeded files for the import to bring in, each row with the verdict the preview should give it:
 * a backup of every kind the import takes, its rows owned by the importing account, by no one or
 * by another account, each good or breaking one rule the server or the page refuses a record by
 * (ids, stamps, nesting, number of values, size, a repeated id, a deletion, a day or a period no
 * screen places, numbers the server prints longer or shorter than the page writes them); and a
 * 滴答清单 CSV of good rows, titles over the server's size and days no calendar holds. The same
 * seed gives the same files; every rule is met at least once.
 *
 *   const backup = generatedBackup(seed, acct.userId, 300);   // backup.text, backup.rows (preview order)
 *   const csv = generatedCsv(seed, 100);
 */
import type { EntityKind } from '../../core/db/types';
import { normalizeKind } from '../../core/db/normalize';
import { MAX_RECORD_BYTES, MAX_RECORD_DEPTH, OUTSIDE_YEARS, recordBytes, TOO_MANY_VALUES } from '../../core/domain/recordRules';
import { nestedLists, seededRandom } from '../../core/testing/junk';
import { testAnniversary, testClass, testNote, testReminder, testTask } from '../../core/testing/records';

export type Owner = 'mine' | 'none' | 'foreign';

/** One row of a generated file, in the preview's order. */
export interface GeneratedRow {
  entity: EntityKind;
  /** What the preview shows of the row: unique within the file, and its failure line's start. */
  label: string;
  /** The id the file gives it (null: none, or none the server takes). */
  fileId: string | null;
  owner: Owner;
  /** The rule the row was made to meet or break. */
  rule: string;
  /** The reason the preview should flag it with; null where it should tick it. */
  verdict: string | null;
  /** The stamps the record is stored with, as the page reads the row (a text as 0). */
  stamps: { created_at: unknown; updated_at: unknown };
  /**
   * Whether the row's rule is one of the server's bounds on a record (its values, nesting, size,
   * numbers), which hold wherever the record travels: the server stores the record as the page
   * pushes it exactly when the verdict is null, alone or among other records.
   */
  travels: boolean;
}

export interface GeneratedFile {
  text: string;
  rows: GeneratedRow[];
}

/** Another account, as a backup of it names its records. */
export const OTHER_ACCOUNT = 'account-of-someone-else';

const LISTS = [
  ['tasks', 'task'],
  ['anniversaries', 'anniversary'],
  ['reminders', 'reminder'],
  ['notes', 'note'],
  ['class_schedules', 'class'],
] as const;

type Kind = (typeof LISTS)[number][1];

/** A good record of `kind` whose label (the field the preview shows) is `label`, of the user `userId`. */
function recordOf(kind: Kind, id: string, label: string, userId: string): Record<string, unknown> {
  const made = {
    task: () => testTask(id, { content: label, date: '2026-12-01' }),
    anniversary: () => testAnniversary(id, { title: label, target_date: '2026-12-20' }),
    reminder: () => testReminder(id, { content: label, trigger_at: Date.UTC(2026, 11, 5, 1, 30) }),
    note: () => testNote(id, { title: label, content: '内容' }),
    class: () => testClass(id, { name: label, period: 3 }),
  }[kind]();
  return { ...made, user_id: userId };
}

const userOf = (owner: Owner, userId: string) => ({ mine: userId, none: '', foreign: OTHER_ACCOUNT })[owner];

/**
 * A rule a row is made for: the fields that break (or meet) it, and the verdict. `kinds` limits
 * it to the kinds it applies to; `owner` fixes whose the row is (a size measured as pushed).
 */
interface Rule {
  name: string;
  kinds?: readonly Kind[];
  owner?: Owner;
  /** One of the server's bounds on a record, wherever it travels (see `GeneratedRow.travels`). */
  travels?: boolean;
  /** How often among the random rows, beside the one each rule gets. */
  weight: number;
  make(row: Record<string, unknown>): { row: Record<string, unknown>; verdict: string | null; fileId?: string | null };
}

/**
 * The note `row` with its content grown so that it is `bytes` bytes as the page pushes it, by
 * `measure` (default: as the server prints it, and measures it).
 */
function noteOfBytes(row: Record<string, unknown>, bytes: number, measure: (record: unknown) => number = recordBytes): Record<string, unknown> {
  const pushed = (content: string) => normalizeKind('note', { ...row, content, sub_account_id: null });
  const frame = measure(pushed(''));
  return { ...row, content: 'a'.repeat(bytes - frame) };
}

/** The bytes of a record's JSON text as the page writes it. */
const writtenBytes = (record: unknown) => new TextEncoder().encode(JSON.stringify(record)).length;

/**
 * Numbers the server prints otherwise than the page writes them: longer (an exponent of two
 * digits, an integer the page writes past 64 bits as a double, Grisu2's digits, fixed-point only
 * below 1e15) and shorter (an integer the page writes out in full past 64 bits, fixed-point only
 * from 1e-4).
 */
const PRINTED_LONGER = [1e-7, 2 ** 64, 4.1752050594835e78, 3.034555975066868e-81, 1000000000000000.5];
const PRINTED_SHORTER = [-1e19, -(2 ** 63) - 4096, 1e20, 123456789012345680000, 0.00001];
/** Tiny and huge numbers of every shape. */
const NUMBER_SHAPES = [...PRINTED_LONGER, ...PRINTED_SHORTER, 5e-324, 1.7976931348623157e308, -(2 ** 63), 2 ** 63, 0.1 + 0.2, -0.5, 1e21, 1.25e-300];

/** A list of `values` values in all, itself included. */
const valuesList = (values: number) => new Array(values - 1).fill(0);

const RULES: readonly Rule[] = [
  { name: 'good', weight: 40, make: (row) => ({ row, verdict: null }) },
  { name: 'id a number', weight: 1, make: (row) => ({ row: { ...row, id: 7 }, verdict: '记录缺少编号', fileId: null }) },
  { name: 'no id', weight: 1, make: (row) => ({ row: { ...row, id: undefined }, verdict: '记录缺少编号', fileId: null }) },
  { name: 'id with a dot', owner: 'mine', weight: 1, make: (row) => ({ row: { ...row, id: `${String(row.id)}.2` }, verdict: '编号只能由字母、数字、“-”与“_”组成', fileId: null }) },
  { name: 'id of 65 characters', owner: 'mine', weight: 1, make: (row) => ({ row: { ...row, id: String(row.id).padEnd(65, 'x') }, verdict: '编号超过 64 个字符', fileId: null }) },
  { name: 'created_at not whole', weight: 2, make: (row) => ({ row: { ...row, created_at: 1_700_000_000_000.5 }, verdict: '时间数据无效（created_at 需为整数毫秒）' }) },
  { name: 'updated_at beyond 2^53', weight: 2, make: (row) => ({ row: { ...row, updated_at: 2 ** 53 + 2 }, verdict: '时间数据无效（updated_at 需为整数毫秒）' }) },
  { name: 'updated_at 2^53 − 1', weight: 1, make: (row) => ({ row: { ...row, updated_at: Number.MAX_SAFE_INTEGER }, verdict: null }) },
  { name: 'created_at before 1970', weight: 1, make: (row) => ({ row: { ...row, created_at: -86_400_000 }, verdict: null }) },
  { name: 'created_at a text (read as 0)', weight: 1, make: (row) => ({ row: { ...row, created_at: '昨天' }, verdict: null }) },
  { name: `nested ${MAX_RECORD_DEPTH} deep`, travels: true, weight: 1, make: (row) => ({ row: { ...row, extra: nestedLists(MAX_RECORD_DEPTH - 1) }, verdict: null }) },
  { name: `nested ${MAX_RECORD_DEPTH + 1} deep or more`, travels: true, weight: 2, make: (row) => ({ row: { ...row, extra: nestedLists(MAX_RECORD_DEPTH + Number(String(row.id).length % 8)) }, verdict: `数据嵌套过深（超过 ${MAX_RECORD_DEPTH} 层）` }) },
  { name: '65,000 values', travels: true, weight: 0, make: (row) => ({ row: { ...row, extra: valuesList(65_000) }, verdict: null }) },
  { name: '66,000 values', travels: true, weight: 0, make: (row) => ({ row: { ...row, extra: valuesList(66_000) }, verdict: TOO_MANY_VALUES }) },
  { name: '70,000 values', travels: true, weight: 0, make: (row) => ({ row: { ...row, extra: valuesList(70_000) }, verdict: TOO_MANY_VALUES }) },
  { name: 'exactly 256 KiB', kinds: ['note'], owner: 'mine', travels: true, weight: 0, make: (row) => ({ row: noteOfBytes(row, MAX_RECORD_BYTES), verdict: null }) },
  { name: 'one byte over 256 KiB', kinds: ['note'], owner: 'mine', travels: true, weight: 0, make: (row) => ({ row: noteOfBytes(row, MAX_RECORD_BYTES + 1), verdict: '内容过长（超过 256 KB）' }) },
  { name: 'tiny and huge numbers', travels: true, weight: 1, make: (row) => ({ row: { ...row, numbers: NUMBER_SHAPES }, verdict: null }) },
  {
    name: '256 KiB as written, numbers printed longer',
    kinds: ['note'],
    owner: 'mine',
    travels: true,
    weight: 0,
    make: (row) => ({ row: noteOfBytes({ ...row, numbers: PRINTED_LONGER }, MAX_RECORD_BYTES, writtenBytes), verdict: '内容过长（超过 256 KB）' }),
  },
  {
    name: '256 KiB as printed, numbers written longer',
    kinds: ['note'],
    owner: 'mine',
    travels: true,
    weight: 0,
    make: (row) => ({ row: noteOfBytes({ ...row, numbers: PRINTED_SHORTER }, MAX_RECORD_BYTES), verdict: null }),
  },
  { name: 'deleted', weight: 2, make: (row) => ({ row: { ...row, deleted_at: 1_700_000_000_000 }, verdict: '记录已删除，不导入' }) },
  { name: 'a day outside the calendar', kinds: ['task'], weight: 1, make: (row) => ({ row: { ...row, date: '1200-03-01' }, verdict: OUTSIDE_YEARS }) },
  { name: 'period 9 of 8', kinds: ['class'], weight: 1, make: (row) => ({ row: { ...row, period: 9 }, verdict: '节次需为 1 到 8 之间的整数' }) },
];

/** A row repeating an earlier one of its kind (same id in the file, same owner): flagged with it. */
const REPEAT = 'a repeated id';
/** A row under the id of an earlier flagged row: the first of its record that can be imported. */
const AFTER_FLAGGED = 'the id of an earlier flagged row';

function pick<T>(rand: () => number, items: readonly T[]): T {
  return items[Math.floor(rand() * items.length)];
}

/**
 * A backup of about `count` rows for the account `userId`, from `seed`: every rule once in every
 * kind it applies to, repeats of earlier rows, then rules at random by weight.
 */
export function generatedBackup(seed: number, userId: string, count: number): GeneratedFile {
  const rand = seededRandom(seed);
  const lists: Record<string, unknown[]> = {};
  const rows: GeneratedRow[] = [];
  const perKind = Math.ceil(count / LISTS.length);
  for (const [wire, kind] of LISTS) {
    lists[wire] = [];
    const rules = RULES.filter((rule) => !rule.kinds || rule.kinds.includes(kind));
    const weighted = rules.flatMap((rule) => Array<Rule>(rule.weight).fill(rule));
    /** Rows of this kind so far that the preview ticks, and those it flags for a stamp. */
    const ticked: Array<{ at: number; id: string; owner: Owner; label: string }> = [];
    const flagged: Array<{ id: string; owner: Owner }> = [];
    for (let i = 0; i < perKind; i++) {
      const label = `${kind}-${seed}-${String(i).padStart(4, '0')}`;
      const at = rows.length;
      let owner: Owner = pick(rand, ['mine', 'none', 'foreign'] as const);
      let id = `g${seed}-${kind}-${i}`;
      let rule: string;
      let travels = false;
      let made: ReturnType<Rule['make']>;
      const roll = rand();
      if (i >= rules.length && roll < 0.06 && ticked.length > 0) {
        const first = pick(rand, ticked);
        ({ id, owner } = first);
        rule = REPEAT;
        made = { row: recordOf(kind, id, label, userOf(owner, userId)), verdict: `与第 ${first.at + 1} 条「${first.label}」是同一条记录（编号相同），不重复导入` };
      } else if (i >= rules.length && roll < 0.1 && flagged.length > 0) {
        ({ id, owner } = flagged.pop()!);
        rule = AFTER_FLAGGED;
        made = { row: recordOf(kind, id, label, userOf(owner, userId)), verdict: null };
      } else {
        const chosen = i < rules.length ? rules[i] : pick(rand, weighted);
        owner = chosen.owner ?? owner;
        rule = chosen.name;
        travels = !!chosen.travels;
        made = chosen.make(recordOf(kind, id, label, userOf(owner, userId)));
      }
      lists[wire].push(made.row);
      const fileId = made.fileId === undefined ? id : made.fileId;
      const read = normalizeKind(kind, made.row) as unknown as Record<string, unknown>;
      rows.push({ entity: kind, label, fileId, owner, rule, verdict: made.verdict, stamps: { created_at: read.created_at, updated_at: read.updated_at }, travels });
      if (made.verdict === null && fileId) ticked.push({ at, id, owner, label });
      if (made.verdict?.startsWith('时间数据无效') && fileId) flagged.push({ id, owner });
    }
  }
  return { text: JSON.stringify(lists), rows };
}

/** A 滴答清单 CSV of `count` rows from `seed`: good ones, titles over the server's size, days no calendar holds. */
export function generatedCsv(seed: number, count: number): GeneratedFile {
  const rand = seededRandom(seed * 31 + 7);
  const lines = ['标题,日期,时间'];
  const rows: GeneratedRow[] = [];
  const CSV_RULES = [
    { name: 'good', make: (title: string) => ({ cells: [title, '2026-12-02', '09:30'], verdict: null }) },
    { name: 'a title of 255 KB', make: (title: string) => ({ cells: [title + 'b'.repeat(255_000), '2026-12-02', ''], verdict: null }) },
    { name: 'a title of 300 KB', make: (title: string) => ({ cells: [title + '长'.repeat(100_000), '2026-12-02', ''], verdict: '内容过长（超过 256 KB）' }) },
    { name: 'a day no calendar holds', make: (title: string) => ({ cells: [title, '0000-12-01', ''], verdict: `${OUTSIDE_YEARS}：0000-12-01` }) },
    { name: 'a day that is none', make: (title: string) => ({ cells: [title, '2026-02-30', ''], verdict: '日期无法识别：2026-02-30' }) },
  ];
  for (let i = 0; i < count; i++) {
    const label = `表格-${seed}-${String(i).padStart(4, '0')}`;
    const roll = rand();
    const rule = i < CSV_RULES.length ? CSV_RULES[i] : roll < 0.04 ? CSV_RULES[2] : roll < 0.1 ? pick(rand, CSV_RULES.slice(3)) : CSV_RULES[0];
    const { cells, verdict } = rule.make(label);
    lines.push(cells.join(','));
    // A CSV row becomes a task stamped when it is imported.
    rows.push({ entity: 'task', label, fileId: null, owner: 'mine', rule: rule.name, verdict, stamps: { created_at: undefined, updated_at: undefined }, travels: false });
  }
  return { text: lines.join('\n'), rows };
}
