// Figures for the start-up load: 10,000 tasks and 1,000 records of each other kind
// are put into the local database, then hydrate fills every store from it.
import type {
  AnniversaryRecord,
  ClassRecord,
  FocusRecord,
  HabitRecord,
  NoteRecord,
  ReminderRecord,
  TaskRecord,
} from '../../web/core/db/types';
import { getDatabase, TABLE_NAMES } from '../../web/core/db/database';
import { getRepository } from '../../web/core/db/repository';
import { hydrate } from '../../web/core/hydrate/hydrate';
import { useTaskStore } from '../../web/core/stores/taskStore';
import { useAnniversaryStore } from '../../web/core/stores/anniversaryStore';
import { useFocusStore } from '../../web/core/stores/focusStore';
import { reportToDriver } from '../support/report';

const user = 'bench-user';
const pad = (n: number, w = 2) => String(n).padStart(w, '0');
const id = (kind: string, i: number) => `${kind}-${pad(i, 6)}`;
const dayOf = (i: number) => `2025-${pad((i % 12) + 1)}-${pad((i % 28) + 1)}`;
const common = (i: number) => ({ user_id: user, sub_account_id: null, created_at: 1_700_000_000_000 + i, updated_at: 1_700_000_000_000 + i });

function seedRecords() {
  const tasks: TaskRecord[] = [];
  for (let i = 0; i < 10_000; i++) {
    tasks.push({
      id: id('t', i), ...common(i), date: dayOf(i), content: `任务 ${i}`, completed: i % 3 === 0,
      sort_order: i % 5, postpone_count: 0, recurrence: i % 20 === 0 ? 'weekly' : '', count: null,
      finished: false, priority: (['', 'low', 'medium', 'high'] as const)[i % 4], time: i % 2 ? '09:30' : '',
      subtasks: i % 7 === 0 ? [{ text: '子任务', done: false }] : [], tags: i % 4 === 0 ? ['工作'] : [],
    });
  }
  const n = 1_000;
  const anns: AnniversaryRecord[] = [];
  const rems: ReminderRecord[] = [];
  const notes: NoteRecord[] = [];
  const classes: ClassRecord[] = [];
  const habits: HabitRecord[] = [];
  const focus: FocusRecord[] = [];
  for (let i = 0; i < n; i++) {
    anns.push({ id: id('a', i), ...common(i), title: `纪念日 ${i}`, target_date: dayOf(i), rules: ['yearly'], color: '#f43f5e', category: 'default', calendar: 'solar' });
    rems.push({ id: id('r', i), ...common(i), content: `提醒 ${i}`, trigger_at: 1_700_000_000_000 + i * 60_000, recurrence: 'daily', count: null, fired_count: 0, finished: false, advance_days: [1, 3] });
    notes.push({ id: id('n', i), ...common(i), title: `笔记 ${i}`, content: '内容'.repeat(50), pinned: i % 10 === 0 });
    classes.push({ id: id('c', i), ...common(i), name: `课程 ${i}`, weekday: (i % 7) + 1, period: (i % 10) + 1, start_time: '08:00', end_time: '09:40', location: 'A101', teacher: '王老师', color: '#0d9488', week_pattern: 'all' });
    const records: Record<string, 1> = {};
    for (let d = 1; d <= 28; d++) records[`2025-01-${pad(d)}`] = 1;
    habits.push({ id: id('h', i), ...common(i), name: `习惯 ${i}`, color: '#14b8a6', icon: '', schedule: 'daily', weekly_target: 0, records, archived: false });
    focus.push({ id: id('f', i), ...common(i), date: dayOf(i).replace('2025', '2024'), deleted_at: null, sessions: [{ s: i * 1000, m: 25, t: null }, { s: i * 1000 + 1, m: 25, t: null }] });
  }
  return { tasks, anns, rems, notes, classes, habits, focus };
}

async function timed(fn: () => Promise<unknown>): Promise<number> {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

export async function runBench(): Promise<Record<string, number>> {
  const repo = getRepository();
  const s = seedRecords();
  const seedMs = await timed(async () => {
    await repo.putTasks(s.tasks);
    await repo.putAnniversaries(s.anns);
    await repo.putReminders(s.rems);
    await repo.putNotes(s.notes);
    await repo.putClasses(s.classes);
    await repo.putHabits(s.habits);
    await repo.putFocuses(s.focus);
  });
  const firstMs = await timed(() => hydrate(user));
  const againMs = await timed(() => hydrate(user));
  const shownTasks = Object.values(useTaskStore.getState().tasksByDate).reduce((n, l) => n + l.length, 0);
  // The first fetch of a month after the hydrate reads it from the database: each month of the
  // seeded year once, the median of the twelve.
  const monthSamples: number[] = [];
  for (let month = 0; month < 12; month++) {
    monthSamples.push(await timed(() => useTaskStore.getState().fetchMonth(new Date(2025, month, 15))));
  }
  const monthMs = [...monthSamples].sort((a, b) => a - b)[6];
  // The floors: the same month's rows read from the date index alone, and every table read whole
  // at once as the hydrate reads them, without normalising or filing anything.
  const db = getDatabase();
  const rawMonthSamples: number[] = [];
  for (let month = 1; month <= 12; month++) {
    const mm = pad(month);
    rawMonthSamples.push(await timed(() => db.tasks.where('date').between(`2025-${mm}-01`, `2025-${mm}-31`, true, true).toArray()));
  }
  const rawMonthMs = [...rawMonthSamples].sort((a, b) => a - b)[6];
  const rawReadAllMs = await timed(() => Promise.all(TABLE_NAMES.map((name) => db.table(name).toArray())));
  // A pull's worth of newer versions filed into the full store by the apply rule.
  const pulled = s.tasks.slice(0, 5_000).map((t, i) => ({ ...t, date: dayOf(i + 1), updated_at: t.updated_at + 1 }));
  const t0 = performance.now();
  useTaskStore.getState().applyRecords(pulled);
  const applyMs = performance.now() - t0;
  return {
    seedMs,
    applyMs,
    firstHydrateMs: firstMs,
    secondHydrateMs: againMs,
    fetchMonthMs: monthMs,
    rawMonthMs,
    rawReadAllMs,
    tasksInStore: shownTasks,
    anniversariesInStore: useAnniversaryStore.getState().anniversaries.length,
    focusDays: Object.keys(useFocusStore.getState().byDate).length,
  };
}

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
// Opened with "#report" (in WebKitGTK, which has no remote control here): runs at once.
if (location.hash === '#report') reportToDriver(runBench);
