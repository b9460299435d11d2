// Reader of the CSV export of 滴答清单 (TickTick): each titled row becomes a new-task draft.
import { isCalendarYear } from '../domain/calendarRange';
import { formatYmd, isLeapYear } from '../domain/dates';
import { clockTime, OUTSIDE_YEARS } from '../domain/recordRules';
import { parseCsvRows } from './csvRows';
import {
  fatalPreview,
  itemsPreview,
  stripByteOrderMark,
  type ImportItem,
  type ImportPreview,
  type ImportTaskDraft,
} from './importTypes';

const COLUMN_NAMES = {
  title: ['标题', '任务名', 'title', 'Title'],
  date: ['日期', '计划日期', 'date', 'Date'],
  time: ['时间', '开始时间', 'time', 'Time'],
  priority: ['优先级', 'priority', 'Priority'],
  repeat: ['重复', '重复规则', 'repeat'],
} as const;

// Anything may follow the day (a time, for example).
const NUMERIC_DATE = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})/;
const CHINESE_DATE = /^(\d{4})年(\d{1,2})月(\d{1,2})日?/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** YYYY-MM-DD of a date cell, or null when it names no real day. */
export function csvDate(text: string): string | null {
  const t = text.trim();
  const m = NUMERIC_DATE.exec(t) ?? CHINESE_DATE.exec(t);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return `${m[1]}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

export function csvPriority(text: string): ImportTaskDraft['priority'] {
  const t = text.trim();
  const lower = t.toLowerCase();
  if (t === '高' || lower === 'high') return 'high';
  if (t === '中' || lower === 'medium') return 'medium';
  if (t === '低' || lower === 'low') return 'low';
  return '';
}

export function csvRecurrence(text: string): ImportTaskDraft['recurrence'] {
  switch (text.trim()) {
    case '每天':
    case '每日':
      return 'daily';
    case '每周':
      return 'weekly';
    case '每月':
      return 'monthly';
    case '每年':
      return 'yearly';
    default:
      return '';
  }
}

/** The preview of a 滴答清单 CSV; rows without a date get `now`'s local day. */
export function parseTaskCsv(text: string, now: Date = new Date()): ImportPreview {
  const { rows, unclosedQuoteRows } = parseCsvRows(stripByteOrderMark(text));
  if (rows.length < 2) return fatalPreview('csv', 'CSV 里没有可识别的数据行');

  const header = rows[0].map((cell) => cell.trim());
  const column = (names: readonly string[]) => header.findIndex((cell) => names.includes(cell));
  const titleCol = column(COLUMN_NAMES.title);
  if (titleCol < 0) {
    return fatalPreview('csv', '找不到「标题」列——请确认是滴答清单的 CSV 导出');
  }
  const dateCol = column(COLUMN_NAMES.date);
  const timeCol = column(COLUMN_NAMES.time);
  const priorityCol = column(COLUMN_NAMES.priority);
  const repeatCol = column(COLUMN_NAMES.repeat);
  const cellOf = (row: string[], col: number) => (col < 0 ? '' : (row[col] ?? ''));

  const today = formatYmd(now);
  const items: ImportItem[] = [];
  for (let r = 1; r < rows.length; r++) {
    const row = rows[r];
    const title = cellOf(row, titleCol).trim();
    if (title === '') continue;

    const dateCell = cellOf(row, dateCol).trim();
    const date = dateCell === '' ? today : csvDate(dateCell);
    const timeCell = cellOf(row, timeCol).trim();
    // A cell that names no time of day is the row's error: read as none, the task would be all-day.
    const time = timeCell === '' ? '' : clockTime(timeCell);

    const item: ImportItem = {
      key: `csv:${r}`,
      entity: 'task',
      label: title,
      meta: (date ?? '日期异常') + (time ? ` ${time}` : ''),
      record: null,
      create: {
        date: date ?? today,
        content: title,
        time: time ?? '',
        priority: priorityCol < 0 ? '' : csvPriority(cellOf(row, priorityCol)),
        recurrence: repeatCol < 0 ? '' : csvRecurrence(cellOf(row, repeatCol)),
      },
    };
    // The quote first: it may well be what shifted the date out of its column.
    if (unclosedQuoteRows.has(r)) item.error = '引号未闭合';
    else if (date === null) item.error = `日期无法识别：${dateCell}`;
    else if (!isCalendarYear(Number(date.slice(0, 4)))) item.error = `${OUTSIDE_YEARS}：${dateCell}`;
    else if (time === null) item.error = `时间无法识别：${timeCell}`;
    items.push(item);
  }
  if (items.length === 0) return fatalPreview('csv', 'CSV 里没有带标题的数据行');
  return itemsPreview('csv', items);
}
