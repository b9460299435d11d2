// The tasks the calendar screens show, grouped by day, and the only way screens
// create and change tasks. Every change shows at once in memory and is then made
// durable by the sync engine (table, history, queue, change timer); a failed write
// rejects the action and leaves the in-memory change in place.

import { create } from 'zustand';
import type { RecurrenceRule, SubtaskItem, TaskPriority, TaskRecord } from '../db/types';
import { getRepository, type EditOutcome } from '../db/repository';
import { formatYm, monthRange } from '../domain/dates';
import { newId } from '../platform/ids';
import { BULK_BATCH_SIZE } from './syncStore';
import {
  applyToByDate,
  enqueueFromOpened,
  enqueueRecord,
  enqueueRecords,
  idsOf,
  registerRecordStore,
  removeFromByDate,
  selectedWorkspaceId,
  sessionUserId,
  showStoredOver,
  stillShown,
} from './recordFamily';

export { setWorkspaceSelection } from './recordFamily';

export const maxTagsPerTask = 5;
/** Counted in code points, so an emoji or a CJK extension character counts once. */
export const maxTagLength = 10;

/**
 * Cleans a tag list: trimmed, empty ones dropped, each cut to `maxTagLength` code
 * points, duplicates (after the cut) dropped, at most `maxTagsPerTask` kept.
 */
export function normalizeTags(tags?: readonly (string | null | undefined)[] | null): string[] {
  const out: string[] = [];
  if (!tags) return out;
  for (const entry of tags) {
    if (out.length >= maxTagsPerTask) break;
    const trimmed = (entry ?? '').trim();
    if (trimmed === '') continue;
    const cut = Array.from(trimmed).slice(0, maxTagLength).join('');
    if (!out.includes(cut)) out.push(cut);
  }
  return out;
}

export interface CreateTaskOptions {
  recurrence?: RecurrenceRule;
  count?: number | null;
  priority?: TaskPriority;
  time?: string;
  tags?: readonly string[];
}

export interface TaskDraft {
  date: string;
  content: string;
  options?: CreateTaskOptions;
}

export type TasksByDate = Record<string, TaskRecord[]>;

export interface TaskStoreState {
  tasksByDate: TasksByDate;
  /** Months (YYYY-MM) re-read from the database since the last hydrate. */
  loadedMonths: Set<string>;
  fetchMonth: (date: Date | number) => Promise<void>;
  createTask: (date: string, content: string, options?: CreateTaskOptions) => Promise<TaskRecord>;
  /**
   * Creates many tasks as one bulk action (an import), a batch per transaction. A batch whose
   * write fails is written again task by task, so each draft's outcome is its own: the record,
   * and the error when its write failed.
   */
  createMany: (drafts: readonly TaskDraft[]) => Promise<Array<{ record: TaskRecord; error?: unknown }>>;
  updateTask: (task: TaskRecord, patch: Partial<TaskRecord>) => Promise<void>;
  /**
   * The edit of an editor: `patch` holds the fields the user changed in `opened`, the version the
   * editor opened. Merged onto the copy stored now, from that version: the fields the user changed
   * go where the stored copy has not changed them since; a field both changed is put to the user
   * as a sync conflict; the fields the user left alone stay as stored. Resolves with the outcome.
   */
  editFrom: (opened: TaskRecord, patch: Partial<TaskRecord>) => Promise<EditOutcome<TaskRecord>>;
  moveTask: (task: TaskRecord, date: string) => Promise<void>;
  completeMany: (tasks: readonly TaskRecord[], completed: boolean) => Promise<void>;
  deleteMany: (tasks: readonly TaskRecord[]) => Promise<void>;
  /** Files records written, pushed, pulled or restored elsewhere (newest wins). */
  applyRecords: (records: readonly TaskRecord[]) => void;
  /** Shows exactly these versions, also over held copies with later stamps (a conflict's kept server version). */
  replaceRecords: (records: readonly TaskRecord[]) => void;
  reset: () => void;
}

function numberOr0(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** A day's order as the apply rule leaves it: `sort_order`, then `created_at`. */
export function byOrderThenCreation(a: TaskRecord, b: TaskRecord): number {
  return (
    numberOr0(a.sort_order) - numberOr0(b.sort_order) ||
    numberOr0(a.created_at) - numberOr0(b.created_at)
  );
}

/**
 * Replaces the held copy of each version where it lies (day lists untouched otherwise). A copy
 * is looked for first on the day the caller took the task from (`heldOn`), so changing a task
 * looks through that day instead of through every task held, which a month of thousands of
 * tasks makes dear for an action the user waits on; one not found there is looked for on every
 * other day.
 */
function replaceHeld(byDate: TasksByDate, versions: readonly TaskRecord[], heldOn: readonly string[]): TasksByDate {
  const byId = new Map(versions.map((v) => [v.id, v]));
  const unseen = new Set(byId.keys());
  const next: TasksByDate = { ...byDate };
  const replaceOn = (day: string) => {
    const list = byDate[day];
    if (!list?.some((t) => byId.has(t.id))) return;
    next[day] = list.map((t) => {
      const version = byId.get(t.id);
      if (!version) return t;
      unseen.delete(t.id);
      return version;
    });
  };
  const hinted = new Set(heldOn);
  for (const day of hinted) replaceOn(day);
  if (unseen.size > 0) for (const day of Object.keys(byDate)) if (!hinted.has(day)) replaceOn(day);
  return next;
}

/** The held copy of a task, looked for on `day` first, then on every day held. */
export function findTask(byDate: Readonly<TasksByDate>, id: string, day?: string): TaskRecord | undefined {
  const onDay = day === undefined ? undefined : byDate[day]?.find((t) => t.id === id);
  if (onDay) return onDay;
  for (const list of Object.values(byDate)) {
    const found = list.find((t) => t.id === id);
    if (found) return found;
  }
  return undefined;
}

/** The apply rule over `tasksByDate`; returns the same object when nothing changed. */
export function applyTasksTo(byDate: TasksByDate, records: readonly TaskRecord[]): TasksByDate {
  return applyToByDate(byDate, records, byOrderThenCreation);
}

/** The tasks held on the days of `month` (YYYY-MM). */
function monthTasks(byDate: TasksByDate, month: string): TaskRecord[] {
  return Object.entries(byDate).flatMap(([day, list]) => (day.startsWith(month) ? list : []));
}

const enqueueTask = (record: TaskRecord, base?: TaskRecord) => enqueueRecord('task', record, base);

/**
 * A new task as created by the user: the session's user, the selected workspace, stamped `now`.
 * The import judges a CSV row by the task it becomes here.
 */
export function newTaskRecord(date: string, content: string, opts: CreateTaskOptions, now: number): TaskRecord {
  return {
    id: newId(),
    user_id: sessionUserId(),
    date,
    content,
    completed: false,
    sort_order: 0,
    postpone_count: 0,
    recurrence: opts.recurrence ?? '',
    count: opts.count ?? null,
    finished: false,
    priority: opts.priority ?? '',
    time: opts.time ?? '',
    subtasks: [],
    tags: normalizeTags(opts.tags),
    sub_account_id: selectedWorkspaceId(),
    created_at: now,
    updated_at: now,
  };
}

export const useTaskStore = create<TaskStoreState>()((set, get) => ({
  tasksByDate: {},
  loadedMonths: new Set<string>(),

  async fetchMonth(date) {
    const at = new Date(date);
    const month = formatYm(at);
    if (get().loadedMonths.has(month)) return;
    const { from, to } = monthRange(at);
    // The read can be slow: what reached the month meanwhile (a task created, a version pulled, one
    // deleted or moved away) is newer than what it finds and stands.
    const before = new Set(monthTasks(get().tasksByDate, month));
    const tasks = await getRepository().tasksByDateRange(from, to);
    set((state) => {
      const next: TasksByDate = {};
      for (const [day, list] of Object.entries(state.tasksByDate)) {
        if (!day.startsWith(month)) next[day] = list;
      }
      const now = monthTasks(state.tasksByDate, month);
      const kept = new Set(now.filter((task) => before.has(task)));
      const gone = new Set([...before].filter((task) => !kept.has(task)).map((task) => task.id));
      for (const task of tasks) if (!gone.has(task.id)) (next[task.date] ??= []).push(task);
      const loadedMonths = new Set(state.loadedMonths);
      loadedMonths.add(month);
      return { tasksByDate: applyTasksTo(next, now.filter((task) => !kept.has(task))), loadedMonths };
    });
  },

  async createTask(date, content, options = {}) {
    const record = newTaskRecord(date, content, options ?? {}, Date.now());
    set((state) => ({
      tasksByDate: { ...state.tasksByDate, [date]: [...(state.tasksByDate[date] ?? []), record] },
    }));
    await enqueueTask(record);
    return record;
  },

  async createMany(drafts) {
    const now = Date.now();
    const records = drafts.map((d) => newTaskRecord(d.date, d.content, d.options ?? {}, now));
    set((state) => {
      const byDate = { ...state.tasksByDate };
      for (const record of records) byDate[record.date] = [...(byDate[record.date] ?? []), record];
      return { tasksByDate: byDate };
    });
    const outcomes: Array<{ record: TaskRecord; error?: unknown }> = [];
    for (let start = 0; start < records.length; start += BULK_BATCH_SIZE) {
      const batch = records.slice(start, start + BULK_BATCH_SIZE);
      try {
        await enqueueRecords('task', batch);
        for (const record of batch) outcomes.push({ record });
      } catch {
        // The batch wrote nothing: each task again alone, so only the bad ones fail.
        for (const record of batch) {
          try {
            await enqueueTask(record);
            outcomes.push({ record });
          } catch (error) {
            outcomes.push({ record, error: error ?? new Error(String(error)) });
          }
        }
      }
    }
    return outcomes;
  },

  async updateTask(task, patch) {
    const next: TaskRecord = { ...task, ...patch, updated_at: Date.now() };
    set((state) => ({ tasksByDate: replaceHeld(state.tasksByDate, [next], [task.date]) }));
    await enqueueTask(next, task);
  },

  async editFrom(opened, patch) {
    const next: TaskRecord = { ...opened, ...patch, updated_at: Date.now() };
    // Shown at once where the day still shows the version opened; else once merged and stored.
    const held = () => get().tasksByDate[opened.date]?.find((t) => t.id === opened.id);
    const atOnce = stillShown(held(), opened);
    if (atOnce) set((state) => ({ tasksByDate: replaceHeld(state.tasksByDate, [next], [opened.date]) }));
    const outcome = await enqueueFromOpened('task', next, opened);
    if (atOnce) showStoredOver(next, outcome, held, (records) => get().replaceRecords(records));
    return outcome;
  },

  async moveTask(task, date) {
    if (date === task.date) return;
    const next: TaskRecord = { ...task, date, updated_at: Date.now() };
    set((state) => {
      const byDate = removeFromByDate(state.tasksByDate, new Set([task.id]));
      byDate[date] = [...(byDate[date] ?? []), next];
      return { tasksByDate: byDate };
    });
    await enqueueTask(next, task);
  },

  async completeMany(tasks, completed) {
    const now = Date.now();
    const versions = tasks.map((task): TaskRecord => {
      const subtasks: SubtaskItem[] = task.subtasks ?? [];
      return {
        ...task,
        completed,
        subtasks:
          completed && subtasks.length > 0 ? subtasks.map((s) => ({ ...s, done: true })) : subtasks,
        updated_at: now,
      };
    });
    set((state) => ({ tasksByDate: replaceHeld(state.tasksByDate, versions, tasks.map((t) => t.date)) }));
    // A batch per transaction, in list order: the first failed batch stops the run and
    // rejects with its error.
    await enqueueRecords('task', versions, tasks);
  },

  async deleteMany(tasks) {
    const now = Date.now();
    const tombstones = tasks.map((task): TaskRecord => ({ ...task, deleted_at: now, updated_at: now }));
    set((state) => ({
      tasksByDate: removeFromByDate(state.tasksByDate, new Set(tasks.map((t) => t.id))),
    }));
    await enqueueRecords('task', tombstones, tasks);
  },

  applyRecords(records) {
    const current = get().tasksByDate;
    const next = applyTasksTo(current, records);
    if (next !== current) set({ tasksByDate: next });
  },

  replaceRecords(records) {
    set({ tasksByDate: applyTasksTo(removeFromByDate(get().tasksByDate, idsOf(records)), records) });
  },

  reset() {
    set({ tasksByDate: {}, loadedMonths: new Set<string>() });
  },
}));

registerRecordStore('task', useTaskStore);
