// Reader of the page's own JSON backup.
//
// Every element of the read lists becomes a preview line, valid or not, so the user
// sees what was refused and why. Imported records keep every field (ids and times
// included) but always land in the main workspace. Each day and time the records hold is
// checked against the calendar as the stored record is, not for its form alone: a day no
// calendar holds would be stored as none, and a record no screen can place is lost. A row of a
// deleted record is no record to bring in: stored, it would be a deletion no screen shows.
import { isCalendarDay, isDayText, normalizeClassConfig, normalizeKind, text } from '../db/normalize';
import { isTombstone, type AnyRecord, type ClassConfigRecord, type EntityKind } from '../db/types';
import { isCalendarTime } from '../domain/calendarRange';
import { OUTSIDE_YEARS, periodsError, termWeeksError } from '../domain/recordRules';
import { weekdayNames } from '../domain/recurrence';
import {
  CLOCK_TIME,
  fatalPreview,
  itemsPreview,
  stripByteOrderMark,
  type ImportEntity,
  type ImportItem,
  type ImportPreview,
} from './importTypes';

type Row = Record<string, unknown>;

/** Said of a row of a deleted record (one whose `deleted_at` is set). */
const DELETED = '记录已删除，不导入';

/** "HH:MM" of a day's clock, or "" for none. */
function isClockOrEmpty(v: unknown): boolean {
  return v === undefined || v === null || v === '' || (typeof v === 'string' && CLOCK_TIME.test(v));
}

function isNonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v.length > 0;
}

function textOr(v: unknown, fallback: string): string {
  return typeof v === 'string' ? v : fallback;
}

function asRow(v: unknown): Row {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Row) : {};
}

interface Checked {
  label: string;
  meta: string;
  error?: string;
}

interface ListReader {
  wireKey: string;
  entity: ImportEntity & EntityKind;
  keyPrefix: string;
  check(row: Row): Checked;
}

/**
 * The record as its kind's schema hands it out, in the main workspace. An id that is not a
 * non-empty text is left out, as for a row without one.
 */
function importedRecord(entity: EntityKind, row: Row): Row {
  const record: Row = normalizeKind(entity, { ...row, sub_account_id: null });
  if (typeof row.id !== 'string' || row.id === '') delete record.id;
  return record;
}

function classWeekday(v: unknown): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 7 ? v : null;
}

function reminderTime(v: unknown): string {
  if (typeof v !== 'number') return '时间异常';
  const when = new Date(v);
  return Number.isNaN(when.getTime()) ? '时间异常' : when.toLocaleString();
}

const READERS: readonly ListReader[] = [
  {
    wireKey: 'tasks',
    entity: 'task',
    keyPrefix: 'task:',
    check: (r) => ({
      label: textOr(r.content, '(无内容)'),
      meta: textOr(r.date, '日期异常'),
      error: !isDayText(r.date)
        ? '日期缺失或格式错误'
        : !isCalendarDay(r.date)
          ? OUTSIDE_YEARS
          : !isClockOrEmpty(r.time)
          ? '时间格式错误'
          : !isNonEmptyText(r.content)
            ? '内容为空'
            : undefined,
    }),
  },
  {
    wireKey: 'anniversaries',
    entity: 'anniversary',
    keyPrefix: 'ann:',
    check: (r) => ({
      label: textOr(r.title, '(无标题)'),
      meta: textOr(r.target_date, '日期异常'),
      error: !isCalendarDay(r.target_date) ? '目标日期缺失或格式错误' : undefined,
    }),
  },
  {
    wireKey: 'reminders',
    entity: 'reminder',
    keyPrefix: 'rem:',
    check: (r) => ({
      label: textOr(r.content, '(无内容)'),
      meta: reminderTime(r.trigger_at),
      error:
        isCalendarTime(r.trigger_at) && r.trigger_at > 0
          ? undefined
          : typeof r.trigger_at === 'number' && r.trigger_at !== 0
            ? '触发时间无效'
            : '触发时间缺失',
    }),
  },
  {
    wireKey: 'notes',
    entity: 'note',
    keyPrefix: 'note:',
    check: (r) => ({
      label: isNonEmptyText(r.title) ? r.title : '(无标题)',
      meta: '笔记',
      error: isNonEmptyText(r.title) || isNonEmptyText(r.content) ? undefined : '标题与内容均为空',
    }),
  },
  {
    wireKey: 'class_schedules',
    entity: 'class',
    keyPrefix: 'class:',
    check: (r) => {
      const weekday = classWeekday(r.weekday);
      const period = r.period === undefined || r.period === null ? '?' : text(r.period);
      return {
        label: textOr(r.name, '(无课程名)'),
        meta: weekday === null ? '星期异常' : `${weekdayNames[weekday]} 第${period}节`,
        error: !isNonEmptyText(r.name) ? '课程名为空' : weekday === null ? '星期非法' : undefined,
      };
    },
  },
];

/** Thrown when a list key holds something else than a list; the dialog shows its read failure. */
export class BackupShapeError extends Error {
  constructor(key: string) {
    super(`备份文件的“${key}”不是列表`);
    this.name = 'BackupShapeError';
  }
}

function listOf(backup: Row, key: string): unknown[] {
  const value = backup[key];
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new BackupShapeError(key);
  return value;
}

/** The file's id of a row as text: a non-empty text or a number, else null. */
function idText(row: Row): string | null {
  const id = typeof row.id === 'number' ? text(row.id) : row.id;
  return typeof id === 'string' && id !== '' ? id : null;
}

/**
 * Why the timetable settings cannot be imported, by the rules the server saves them by: a term
 * start no calendar holds, a number of weeks, or a period's times.
 */
function configError(config: Row): string | undefined {
  if (!isDayText(config.term_start)) return '学期起始日期格式错误';
  const periods = Array.isArray(config.periods) ? config.periods : [];
  return termWeeksError(config.term_weeks) ?? periodsError(periods.map(asRow));
}

/**
 * The preview of a JSON backup. Unreadable JSON gives the fatal message; a read key
 * that holds neither a list nor null throws `BackupShapeError`.
 */
export function parseBackupJson(text: string): ImportPreview {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stripByteOrderMark(text));
  } catch {
    return fatalPreview('json', '不是有效的 JSON 文件');
  }
  // A list or a bare value at the top holds none of the backup's keys.
  const backup = asRow(parsed);
  const lists = READERS.map((reader) => listOf(backup, reader.wireKey));

  const items: ImportItem[] = [];
  const keys = new Set<string>();
  READERS.forEach((reader, i) => {
    for (const element of lists[i]) {
      const row = asRow(element);
      const checked = reader.check(row);
      const { label, meta } = checked;
      const error = isTombstone(row) ? DELETED : checked.error;
      // A second row under one id (flagged as a repeat by the rules) is a line of its own.
      let key = reader.keyPrefix + (idText(row) ?? String(items.length));
      if (keys.has(key)) key = `${key}#${items.length}`;
      keys.add(key);
      const item: ImportItem = {
        key,
        entity: reader.entity,
        label,
        meta,
        record: error === undefined ? (importedRecord(reader.entity, row) as AnyRecord) : null,
      };
      if (error !== undefined) item.error = error;
      items.push(item);
    }
  });

  const config = asRow(backup.class_config);
  if (isNonEmptyText(config.term_start)) {
    const error = configError(config);
    const item: ImportItem = {
      key: 'class_config',
      entity: 'class_config',
      label: '课表配置（学期起始 + 节次模板）',
      meta: config.term_start,
      record: error === undefined ? (normalizeClassConfig(config) as ClassConfigRecord) : null,
    };
    if (error !== undefined) item.error = error;
    items.push(item);
  }
  return itemsPreview('json', items);
}
