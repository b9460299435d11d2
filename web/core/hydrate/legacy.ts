// One-time imports of what earlier versions of the page kept in localStorage. Each
// runs once per local database (its flag lives in the meta table, so a user switch,
// which wipes the meta rows, lets them run again for the new user).
//
// Imported records are queued without base and are not shown here: hydrate loads
// them from the tables right after, and the first sync pushes them.

import type {
  AnniversaryRecord,
  ClassRecord,
  EntityRecordMap,
  FocusRecord,
  FocusSession,
  MetaKey,
  NoteRecord,
  ReminderRecord,
  TaskRecord,
} from '../db/types';
import type { LocalRepository } from '../db/repository';
import { normalizeKind } from '../db/normalize';
import { newId } from '../platform/ids';

export const legacySnapshotPrefix = 'calendar.snapshot.';
export const legacyNotesKey = 'calendar.prototype.notes';
export const legacyClassesKey = 'calendar.prototype.classes';
export const legacyFocusCountsKey = 'calendar.pomodoro.counts';
export const focusConfigKey = 'calendar.pomodoro.config';

export interface LegacySnapshot {
  tasksByDate: Record<string, TaskRecord[]>;
  anniversaries: AnniversaryRecord[];
  reminders: ReminderRecord[];
  lastSyncAt: number;
  pendingTasks: TaskRecord[];
  pendingAnns: AnniversaryRecord[];
  pendingReminders: ReminderRecord[];
}

export interface LegacyNote {
  id: string;
  title: string;
  content: string;
  pinned?: unknown;
  updatedAt: number;
}

export interface LegacyClass {
  id: string;
  name: string;
  weekday: number;
  period: number;
  startTime: string;
  endTime: string;
  location?: string | null;
  teacher?: string | null;
  color?: string | null;
}

type Repo = Pick<
  LocalRepository,
  | 'getMeta'
  | 'setMeta'
  | 'putTasks'
  | 'putAnniversaries'
  | 'putReminders'
  | 'putNotes'
  | 'putClasses'
  | 'putFocuses'
  | 'enqueuePendingMany'
>;

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function removeStorage(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Storage unavailable: nothing to remove, and the flag still stops a second run.
  }
}

async function flagged(repo: Repo, flag: MetaKey): Promise<boolean> {
  const value = await repo.getMeta(flag);
  return value !== null && value !== undefined;
}

// Records without an id cannot be stored; one such entry would otherwise fail every
// hydrate from now on, so they are left out. The others are queued as the schema hands them out.
function records<K extends 'task' | 'anniversary' | 'reminder'>(kind: K, value: unknown): Array<EntityRecordMap[K]> {
  if (!Array.isArray(value)) return [];
  return value
    .filter((r) => r !== null && typeof r === 'object' && typeof (r as { id?: unknown }).id === 'string' && (r as { id: string }).id !== '')
    .map((r) => normalizeKind(kind, r));
}

/** The snapshot of one user, or null when the key is missing, empty or not JSON. */
export function readLegacySnapshot(userId: string): LegacySnapshot | null {
  const text = readStorage(legacySnapshotPrefix + userId);
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const s = raw as Record<string, unknown>;
  const byDate: Record<string, TaskRecord[]> = {};
  if (s.tasksByDate !== null && typeof s.tasksByDate === 'object') {
    for (const [day, list] of Object.entries(s.tasksByDate as Record<string, unknown>)) {
      byDate[day] = records('task', list);
    }
  }
  return {
    tasksByDate: byDate,
    anniversaries: records('anniversary', s.anniversaries),
    reminders: records('reminder', s.reminders),
    lastSyncAt: typeof s.lastSyncAt === 'number' && Number.isFinite(s.lastSyncAt) ? s.lastSyncAt : 0,
    pendingTasks: records('task', s.pendingTasks),
    pendingAnns: records('anniversary', s.pendingAnns),
    pendingReminders: records('reminder', s.pendingReminders),
  };
}

export function removeLegacySnapshot(userId: string): void {
  removeStorage(legacySnapshotPrefix + userId);
}

/**
 * Tasks, countdown days and reminders of the old single-key snapshot. Storage
 * failures are not caught: the flag stays unset and the import runs again next time.
 * A value that is not JSON is left where it is and never read again.
 */
export async function migrateLegacySnapshot(repo: Repo, userId: string): Promise<void> {
  if (await flagged(repo, 'migrated_from_snapshot')) return;
  const snapshot = readLegacySnapshot(userId);
  if (snapshot) {
    const tasks = Object.values(snapshot.tasksByDate).flat();
    if (tasks.length > 0 || snapshot.anniversaries.length > 0 || snapshot.reminders.length > 0) {
      await repo.putTasks(tasks);
      await repo.putAnniversaries(snapshot.anniversaries);
      await repo.putReminders(snapshot.reminders);
    }
    await repo.enqueuePendingMany('task', snapshot.pendingTasks);
    await repo.enqueuePendingMany('anniversary', snapshot.pendingAnns);
    await repo.enqueuePendingMany('reminder', snapshot.pendingReminders);
    // Left absent when 0, so the first pull asks for everything.
    if (snapshot.lastSyncAt !== 0) await repo.setMeta('lastSyncAt', String(snapshot.lastSyncAt));
    removeLegacySnapshot(userId);
  }
  await repo.setMeta('migrated_from_snapshot', '1');
}

function truthy(value: unknown): boolean {
  return !(value === undefined || value === null || value === false || value === 0 || value === '');
}

/** Notes of the prototype. Bad data is dropped for good: key removed, flag set. */
export async function migrateLegacyNotes(repo: Repo, userId: string): Promise<void> {
  if (await flagged(repo, 'migrated_notes')) return;
  const text = readStorage(legacyNotesKey);
  if (text !== null) {
    try {
      const list = JSON.parse(text) as LegacyNote[];
      const notes = list.map(
        (n): NoteRecord => normalizeKind('note', {
          id: n.id,
          user_id: userId,
          title: n.title,
          content: n.content,
          pinned: truthy(n.pinned),
          created_at: n.updatedAt,
          updated_at: n.updatedAt,
          deleted_at: null,
          sub_account_id: null,
        } satisfies Record<keyof NoteRecord, unknown>),
      );
      await repo.putNotes(notes);
      await repo.enqueuePendingMany('note', notes);
    } catch {
      // Whatever was written before the failure stays; the rest is dropped.
    }
  }
  removeStorage(legacyNotesKey);
  await repo.setMeta('migrated_notes', '1');
}

/** Timetable classes of the prototype. Bad data is dropped for good. */
export async function migrateLegacyClasses(repo: Repo, userId: string): Promise<void> {
  if (await flagged(repo, 'migrated_classes')) return;
  const text = readStorage(legacyClassesKey);
  if (text !== null) {
    try {
      const list = JSON.parse(text) as LegacyClass[];
      const now = Date.now();
      const classes = list.map(
        (c): ClassRecord => normalizeKind('class', {
          id: c.id,
          user_id: userId,
          name: c.name,
          weekday: c.weekday,
          period: c.period,
          start_time: c.startTime,
          end_time: c.endTime,
          location: c.location ?? '',
          teacher: c.teacher ?? '',
          color: c.color ?? '#0d9488',
          created_at: now,
          updated_at: now,
          deleted_at: null,
          week_pattern: 'all',
          sub_account_id: null,
        } satisfies Record<keyof ClassRecord, unknown>),
      );
      await repo.putClasses(classes);
      await repo.enqueuePendingMany('class', classes);
    } catch {
      // As for notes: a malformed value is dropped.
    }
  }
  removeStorage(legacyClassesKey);
  await repo.setMeta('migrated_classes', '1');
}

const defaultFocusMinutes = 25;
const maxImportedRoundsPerDay = 200;
const dayPattern = /^\d{4}-\d{2}-\d{2}$/;

function configuredFocusMinutes(): number {
  try {
    const config = JSON.parse(readStorage(focusConfigKey) ?? 'null') as { focusMin?: unknown } | null;
    const min = config?.focusMin;
    if (typeof min === 'number' && min >= 1 && min <= 120) return min;
  } catch {
    // An unreadable configuration keeps the default.
  }
  return defaultFocusMinutes;
}

/**
 * The old per-day round counts become focus records: the rounds are laid out a
 * minute apart from noon, since their real times were never kept.
 */
export async function migrateFocusCounts(repo: Repo, userId: string): Promise<void> {
  if (await flagged(repo, 'migrated_focus')) return;
  const text = readStorage(legacyFocusCountsKey);
  if (text !== null) {
    try {
      const counts = JSON.parse(text) as Record<string, unknown>;
      const minutes = configuredFocusMinutes();
      const now = Date.now();
      const records: FocusRecord[] = [];
      for (const [day, value] of Object.entries(counts)) {
        if (!dayPattern.test(day) || !Number.isInteger(value) || (value as number) < 1) continue;
        const [y, m, d] = day.split('-').map(Number);
        const first = new Date(y, m - 1, d, 12, 0, 0, 0).getTime();
        const sessions: FocusSession[] = [];
        const rounds = Math.min(value as number, maxImportedRoundsPerDay);
        for (let i = 0; i < rounds; i++) sessions.push({ s: first + i * 60_000, m: minutes, t: null });
        records.push({
          id: newId(),
          user_id: userId,
          date: day,
          sessions,
          created_at: now,
          updated_at: now,
          deleted_at: null,
          sub_account_id: null,
        });
      }
      await repo.putFocuses(records);
      await repo.enqueuePendingMany('focus', records);
    } catch {
      // As for notes: a malformed value is dropped.
    }
  }
  removeStorage(legacyFocusCountsKey);
  await repo.setMeta('migrated_focus', '1');
}
