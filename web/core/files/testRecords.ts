// Test support: one live record of each kind (plus tombstones) in the local database.
import { getRepository } from '../db/repository';
import type {
  AnniversaryRecord,
  ClassConfigRecord,
  ClassRecord,
  FocusRecord,
  HabitRecord,
  NoteRecord,
  ReminderRecord,
  TaskRecord,
  WorkspaceRecord,
} from '../db/types';

const base = { user_id: 'u1', sub_account_id: null, created_at: 1, updated_at: 2 };

export function task(id: string, fields: Partial<TaskRecord> = {}): TaskRecord {
  return {
    ...base,
    id,
    date: '2025-03-10',
    content: `任务 ${id}`,
    completed: false,
    sort_order: 0,
    postpone_count: 0,
    recurrence: '',
    count: null,
    finished: false,
    priority: '',
    time: '',
    subtasks: [],
    tags: [],
    ...fields,
  };
}

export const anniversary = (id: string, fields: Partial<AnniversaryRecord> = {}): AnniversaryRecord => ({
  ...base,
  id,
  title: '生日',
  target_date: '2000-05-01',
  rules: ['yearly'],
  color: '#f00',
  category: 'birthday',
  calendar: 'solar',
  ...fields,
});

export const reminder = (id: string, fields: Partial<ReminderRecord> = {}): ReminderRecord => ({
  ...base,
  id,
  content: '交房租',
  trigger_at: Date.UTC(2025, 2, 12, 1, 30),
  recurrence: 'monthly',
  count: null,
  fired_count: 0,
  finished: false,
  advance_days: [1],
  ...fields,
});

export const note = (id: string, fields: Partial<NoteRecord> = {}): NoteRecord => ({
  ...base,
  id,
  title: '购物',
  content: '牛奶',
  pinned: false,
  ...fields,
});

export const lesson = (id: string, fields: Partial<ClassRecord> = {}): ClassRecord => ({
  ...base,
  id,
  name: '高等数学',
  weekday: 1,
  period: 3,
  start_time: '10:00',
  end_time: '10:45',
  location: 'A101',
  teacher: '王',
  color: '#00f',
  week_pattern: 'all',
  ...fields,
});

export const habit = (id: string, fields: Partial<HabitRecord> = {}): HabitRecord => ({
  ...base,
  id,
  name: '跑步',
  color: '#14b8a6',
  icon: '',
  schedule: 'daily',
  weekly_target: 0,
  records: { '2025-03-01': 1 },
  archived: false,
  ...fields,
});

export const focus = (id: string, fields: Partial<FocusRecord> = {}): FocusRecord => ({
  ...base,
  id,
  date: '2025-03-01',
  sessions: [{ s: 5, m: 25, t: null }],
  ...fields,
});

export const classConfig: ClassConfigRecord = {
  id: 'cfg',
  user_id: 'u1',
  term_start: '2025-02-17',
  term_weeks: 18,
  periods: [{ name: '第1节', start: '08:00', end: '08:45' }],
  updated_at: 3,
};

export const workspace: WorkspaceRecord = {
  id: 'ws1',
  user_id: 'u1',
  name: '工作',
  color: '#0f0',
  created_at: 1,
  updated_at: 1,
};

const DEAD = { deleted_at: 9 };

/** Live records of every kind (some in workspace "ws1") and a tombstone of each kind. */
export async function seedDatabase(options: { withClassConfig: boolean }): Promise<void> {
  const repo = getRepository();
  await Promise.all([
    repo.putTasks([task('t2', { sub_account_id: 'ws1' }), task('t1'), task('t-dead', DEAD)]),
    repo.putAnniversaries([anniversary('a1', { sub_account_id: 'ws1' }), anniversary('a-dead', DEAD)]),
    repo.putReminders([reminder('r1'), reminder('r-dead', DEAD)]),
    repo.putNotes([note('n1'), note('n2', { title: '', content: '只有内容' }), note('n-dead', DEAD)]),
    repo.putClasses([lesson('c1'), lesson('c-dead', DEAD)]),
    repo.putHabits([habit('h1'), habit('h-dead', DEAD)]),
    repo.putFocuses([focus('f1'), focus('f-dead', DEAD)]),
    repo.putSubAccounts([workspace]),
    options.withClassConfig ? repo.putClassConfig(classConfig) : Promise.resolve(),
  ]);
}
