// The one home of test records: one builder per record kind. Each builds a live record with
// every field at a plain value; a test names only the fields its case is about.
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

const identity = { user_id: 'u1', sub_account_id: null, created_at: 1000, updated_at: 1000 };

/** An open, one-off, all-day task whose content is its id. */
export function testTask(id: string, fields: Partial<TaskRecord> = {}): TaskRecord {
  return {
    ...identity,
    id,
    date: '2025-03-10',
    content: id,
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

export function testAnniversary(id: string, fields: Partial<AnniversaryRecord> = {}): AnniversaryRecord {
  return {
    ...identity,
    id,
    title: '生日',
    target_date: '2000-05-01',
    rules: ['yearly'],
    color: '#f43f5e',
    category: 'birthday',
    calendar: 'solar',
    ...fields,
  };
}

export function testReminder(id: string, fields: Partial<ReminderRecord> = {}): ReminderRecord {
  return {
    ...identity,
    id,
    content: '交房租',
    trigger_at: Date.UTC(2025, 2, 12, 1, 30),
    recurrence: '',
    count: null,
    fired_count: 0,
    finished: false,
    advance_days: [],
    ...fields,
  };
}

export function testNote(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return { ...identity, id, title: '购物', content: '牛奶', pinned: false, ...fields };
}

export function testClass(id: string, fields: Partial<ClassRecord> = {}): ClassRecord {
  return {
    ...identity,
    id,
    name: '高等数学',
    weekday: 1,
    period: 3,
    start_time: '10:00',
    end_time: '10:45',
    location: 'A101',
    teacher: '王',
    color: '#3b82f6',
    week_pattern: 'all',
    ...fields,
  };
}

export function testHabit(id: string, fields: Partial<HabitRecord> = {}): HabitRecord {
  return {
    ...identity,
    id,
    name: '跑步',
    color: '#14b8a6',
    icon: '',
    schedule: 'daily',
    weekly_target: 0,
    records: {},
    archived: false,
    ...fields,
  };
}

export function testFocus(id: string, fields: Partial<FocusRecord> = {}): FocusRecord {
  return { ...identity, id, date: '2025-03-01', sessions: [{ s: 5, m: 25, t: null }], ...fields };
}

export function testClassConfig(fields: Partial<ClassConfigRecord> = {}): ClassConfigRecord {
  return {
    id: 'cfg',
    user_id: 'u1',
    term_start: '2025-02-17',
    term_weeks: 18,
    periods: [{ name: '第1节', start: '08:00', end: '08:45' }],
    updated_at: 1000,
    ...fields,
  };
}

export function testWorkspace(id: string, fields: Partial<WorkspaceRecord> = {}): WorkspaceRecord {
  return { id, user_id: 'u1', name: '工作', color: '#22c55e', created_at: 1000, updated_at: 1000, ...fields };
}
