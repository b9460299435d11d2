import { describe, expect, it } from 'vitest';
import { identitySchema, RECORD_SCHEMAS } from '../../core/db/schema';
import { ENTITY_KINDS, type EntityKind } from '../../core/db/types';
import { DELETE_FIELD, SYNC_FIELDS, type MergeRecord } from '../../core/sync/merge';
import {
  testAnniversary,
  testClass,
  testFocus,
  testHabit,
  testNote,
  testReminder,
  testTask,
  testWorkspace,
} from '../../core/testing/records';
import { conflictFieldLabel, showConflictValue, type ValueContext } from './conflictValues';

const WORKSPACE_ID = 'a606d910-6c1e-4f3a-9d2b-8e5f1c2d3b4a';
const GONE_WORKSPACE_ID = 'de85f278-1b2c-4d3e-8f9a-0b1c2d3e4f5a';

/** A version of each kind with every field at a value a user could have set, in a workspace. */
const filled: Record<EntityKind, MergeRecord> = {
  task: testTask('t', {
    sub_account_id: WORKSPACE_ID,
    recurrence: 'every_n_days:3',
    count: 4,
    priority: 'high',
    time: '09:30',
    subtasks: [{ text: '买牛奶', done: true }, { text: '买面包', done: false }],
    tags: ['工作', '家'],
  }),
  anniversary: testAnniversary('a', { sub_account_id: WORKSPACE_ID, rules: ['hundred_day', 'yearly'], category: 'birthday', calendar: 'lunar' }),
  reminder: testReminder('r', { sub_account_id: WORKSPACE_ID, recurrence: 'weekly', count: 3, advance_days: [1, 3] }),
  note: testNote('n', { sub_account_id: WORKSPACE_ID, pinned: true }),
  class: testClass('c', { sub_account_id: WORKSPACE_ID, week_pattern: 'odd' }),
  habit: testHabit('h', { sub_account_id: WORKSPACE_ID, icon: 'book', schedule: 'weekly', records: { '2026-12-01': 1 } }),
  focus: testFocus('f', { sub_account_id: WORKSPACE_ID, sessions: [{ s: Date.UTC(2026, 11, 1, 8), m: 25, t: null }] }),
};

const identityOnly = new Set(Object.keys(identitySchema.entries).filter((field) => field !== 'sub_account_id'));

/** Every field a merge compares and every other field the kind declares, and the deletion. */
function fieldsOf(kind: EntityKind): string[] {
  const declared = Object.keys(RECORD_SCHEMAS[kind].entries).filter((field) => !identityOnly.has(field));
  return [...new Set([...SYNC_FIELDS[kind], ...declared, DELETE_FIELD])];
}

const context = (record: MergeRecord | null): ValueContext => ({
  workspaces: [testWorkspace(WORKSPACE_ID, { name: '家庭' })],
  record,
});

/** Values a stored copy may hold in place of the field's own (another device's, a damaged one). */
const odd: unknown[] = [null, { freq: 'daily' }, [{ text: '子项', done: false }], []];

const cases = ENTITY_KINDS.flatMap((kind) => fieldsOf(kind).map((field) => [kind, field] as const));

describe('the sync question in the user\'s words', () => {
  it.each(cases)('%s.%s has a Chinese label, and no value shows as JSON or an id', (kind, field) => {
    expect(conflictFieldLabel(kind, field)).toMatch(/^[\u4e00-\u9fff]+$/);
    const gone = field === 'sub_account_id' ? [GONE_WORKSPACE_ID] : [];
    for (const value of [filled[kind][field], ...odd, ...gone]) {
      const shown = showConflictValue(kind, field, value, context(filled[kind]));
      expect(shown.text, `${JSON.stringify(value)}`).not.toMatch(/[{}[\]"]|[0-9a-f]{8}-[0-9a-f]{4}-/);
      expect(shown.text !== '' || shown.swatch !== undefined).toBe(true);
    }
  });

  it.each([
    ['task', 'sub_account_id', WORKSPACE_ID, '家庭'],
    ['task', 'sub_account_id', null, '—'],
    ['note', 'sub_account_id', GONE_WORKSPACE_ID, '已不在列表中的工作空间'],
    ['task', 'subtasks', [{ text: '买牛奶', done: true }, { text: '买面包', done: false }], '☑ 买牛奶\n☐ 买面包'],
    ['task', 'tags', ['工作', '家'], '工作, 家'],
    ['task', 'tags', [], '无'],
    ['task', 'priority', 'medium', '中'],
    ['task', 'time', '', '全天'],
    ['task', 'recurrence', 'every_n_days:3', '每 3 天'],
    ['task', 'count', null, '无限'],
    ['task', 'completed', true, '是'],
    ['note', 'pinned', false, '否'],
    ['reminder', 'trigger_at', new Date(2026, 11, 10, 9, 5).getTime(), '2026-12-10 09:05'],
    ['reminder', 'advance_days', [1, 3], '提前 1/3 天'],
    ['anniversary', 'rules', ['hundred_day', 'yearly'], '百天, 整年'],
    ['anniversary', 'category', 'birthday', '🎂 生日'],
    ['class', 'weekday', 3, '周三'],
    ['class', 'week_pattern', 'even', '双周'],
    ['habit', 'icon', 'book', '读书'],
    ['habit', 'schedule', 'weekly', '每周'],
    ['note', DELETE_FIELD, '我已删除', '我已删除'],
  ] as const)('%s.%s %j shows as %j', (kind, field, value, text) => {
    expect(showConflictValue(kind, field, value, context(null)).text).toBe(text);
  });

  // The dialog's own names, wherever the field appears; fields it leaves unnamed are in the table above.
  const named: Record<string, string> = {
    date: '日期', content: '内容', completed: '完成', sort_order: '排序', priority: '优先级', time: '时间', title: '标题',
    target_date: '目标日期', rules: '规则', color: '颜色', trigger_at: '提醒时间', schedule: '打卡节奏', archived: '归档',
    pinned: '置顶', name: '名称', weekday: '星期', period: '节次', start_time: '开始时间', end_time: '结束时间',
    location: '地点', teacher: '教师', week_pattern: '单双周', sub_account_id: '子工作空间', icon: '图标',
    weekly_target: '每周目标', [DELETE_FIELD]: '删除',
  };
  it.each(cases.filter(([, field]) => field in named))('%s.%s keeps the label the dialog names it by', (kind, field) => {
    expect(conflictFieldLabel(kind, field)).toBe(named[field]);
  });

  it('a countdown\'s day is shown in its own calendar, and a colour as a swatch', () => {
    const lunar = testAnniversary('a', { calendar: 'lunar', target_date: '2025-01-29' });
    expect(showConflictValue('anniversary', 'target_date', '2025-01-29', context(lunar)).text).toBe('农历正月初一 · 2025-01-29');
    expect(showConflictValue('habit', 'color', '#f59e0b', context(null))).toEqual({ text: '', swatch: '#f59e0b' });
  });

  it('a field the page does not know is named as one, its value in words', () => {
    expect(conflictFieldLabel('task', 'mood')).toBe('其他字段（mood）');
    expect(showConflictValue('task', 'mood', { level: 3, note: '好' }, context(null)).text).toBe('3 好');
  });
});
