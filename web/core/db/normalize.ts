// Normalisers applied to every record the repository hands out.
//
// Stored rows are kept exactly as they were written (server records included), so
// old or foreign rows can carry odd values. Each normaliser copies the whole row and
// replaces only the fields the screens rely on, one by one, with a safe default
// when the stored value is unusable. Fields it does not know pass through.
import type {
  AnniversaryRecord,
  ClassRecord,
  FocusRecord,
  FocusSession,
  HabitRecord,
  NoteRecord,
  ReminderRecord,
  SubtaskItem,
  TaskRecord,
} from './types';

type Row = Record<string, unknown>;

const TASK_PRIORITIES = new Set(['', 'low', 'medium', 'high']);
const ANNIVERSARY_CATEGORIES = new Set(['birthday', 'holiday', 'anniversary', 'exam', 'default']);
const TIME_OF_DAY = /^\d{2}:\d{2}$/;
const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;
export const DEFAULT_HABIT_COLOR = '#14b8a6';

function isObject(v: unknown): v is Row {
  return typeof v === 'object' && v !== null;
}

function workspaceOf(v: unknown): string | null {
  return v === undefined || v === null ? null : (v as string);
}

export function normalizeTask(row: unknown): TaskRecord {
  const r = row as Row;
  const pc = r.postpone_count;
  const subtasks = Array.isArray(r.subtasks)
    ? (r.subtasks.filter((s) => isObject(s) && typeof s.text === 'string') as SubtaskItem[])
    : [];
  return {
    ...r,
    postpone_count: typeof pc === 'number' && Number.isFinite(pc) && pc >= 0 ? Math.floor(pc) : 0,
    sub_account_id: workspaceOf(r.sub_account_id),
    recurrence: r.recurrence ? r.recurrence : '',
    finished: Boolean(r.finished),
    priority: TASK_PRIORITIES.has(r.priority as string) ? r.priority : '',
    time: typeof r.time === 'string' && TIME_OF_DAY.test(r.time) ? r.time : '',
    subtasks,
    tags: Array.isArray(r.tags) ? r.tags.filter((t) => typeof t === 'string') : [],
  } as TaskRecord;
}

export function normalizeAnniversary(row: unknown): AnniversaryRecord {
  const r = row as Row;
  return {
    ...r,
    category: ANNIVERSARY_CATEGORIES.has(r.category as string) ? r.category : 'default',
    calendar: r.calendar === 'lunar' ? 'lunar' : 'solar',
    sub_account_id: workspaceOf(r.sub_account_id),
  } as AnniversaryRecord;
}

export function normalizeReminder(row: unknown): ReminderRecord {
  const r = row as Row;
  const days = Array.isArray(r.advance_days)
    ? [
        ...new Set(
          r.advance_days.filter(
            (d): d is number => Number.isInteger(d) && (d as number) >= 1 && (d as number) <= 30,
          ),
        ),
      ].sort((a, b) => a - b)
    : [];
  return {
    ...r,
    advance_days: days,
    sub_account_id: workspaceOf(r.sub_account_id),
  } as ReminderRecord;
}

export function normalizeNote(row: unknown): NoteRecord {
  const r = row as Row;
  return { ...r, sub_account_id: workspaceOf(r.sub_account_id) } as NoteRecord;
}

export function normalizeClass(row: unknown): ClassRecord {
  const r = row as Row;
  return {
    ...r,
    sub_account_id: workspaceOf(r.sub_account_id),
    week_pattern: r.week_pattern === undefined || r.week_pattern === null ? 'all' : r.week_pattern,
  } as ClassRecord;
}

export function normalizeHabit(row: unknown): HabitRecord {
  const r = row as Row;
  const records: Record<string, 1> = {};
  if (isObject(r.records)) {
    for (const [day, v] of Object.entries(r.records)) {
      if (DAY_KEY.test(day) && v === 1) records[day] = 1;
    }
  }
  const wt = r.weekly_target;
  return {
    ...r,
    records,
    schedule: r.schedule === 'weekly' ? 'weekly' : 'daily',
    weekly_target: typeof wt === 'number' && Number.isFinite(wt) ? wt : 0,
    archived: Boolean(r.archived),
    icon: typeof r.icon === 'string' ? r.icon : '',
    color: typeof r.color === 'string' && r.color !== '' ? r.color : DEFAULT_HABIT_COLOR,
    sub_account_id: workspaceOf(r.sub_account_id),
  } as HabitRecord;
}

export function normalizeFocusRecord(row: unknown): FocusRecord {
  const r = row as Row;
  const sessions: FocusSession[] = [];
  if (Array.isArray(r.sessions)) {
    const seen = new Set<number>();
    for (const e of r.sessions) {
      if (!isObject(e)) continue;
      const { s, m, t } = e;
      if (typeof s !== 'number' || typeof m !== 'number' || !(m >= 1 && m <= 120)) continue;
      if (seen.has(s)) continue;
      seen.add(s);
      sessions.push({ s, m, t: t === undefined || t === null ? null : (t as string) });
    }
  }
  return {
    ...r,
    sessions,
    sub_account_id: workspaceOf(r.sub_account_id),
  } as FocusRecord;
}
