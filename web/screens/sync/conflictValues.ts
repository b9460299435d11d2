// What the sync question calls each field of each kind, and how it shows a value. The dialog's
// own words come first: the labels it names (内容, 名称, 规则, 子工作空间 …), 是/否 for a yes or no,
// a list's items joined by ", ", "—" for nothing. Fields it leaves unnamed get Chinese labels, and
// values it would print raw are shown as the screens that edit them show them (a workspace by its
// name, a reminder's time as its row shows it, a colour as a swatch, a subtask by its text and
// tick), never as an id, milliseconds or JSON.
import * as v from 'valibot';
import { RECORD_SCHEMAS, type SyncFieldTable } from '../../core/db/schema';
import type { EntityKind, WorkspaceRecord } from '../../core/db/types';
import { getCategory, countdownDateText } from '../../core/domain/countdown';
import { entryOf } from '../../core/domain/lookup';
import { recurrenceLabel } from '../../core/domain/recurrence';
import { weekPatternLabels } from '../../core/domain/teachingWeek';
import type { MergeRecord } from '../../core/sync/merge';
import { DELETE_FIELD } from '../../core/sync/merge';
import { countdownRuleLabels } from '../../features/countdown/CountdownMeta';
import { habitIcons } from '../../features/habits/habitIcons';
import { advanceDaysLabel, formatDateTime } from '../../features/reminders/reminderLabels';
import { classWeekdayLabels } from '../../features/timetable/classForm';
import { priorityOptions } from '../ui/priority';

/** A value as the question shows it: its text, and the colour of a swatch before it. */
export interface ShownValue {
  text: string;
  swatch?: string;
}

/** What a value is read against: the workspaces by name, the whole version it belongs to. */
export interface ValueContext {
  workspaces: readonly WorkspaceRecord[];
  record: MergeRecord | null;
  /** The workspace list is being fetched again for an id it lacks: that id is not named yet. */
  fetchingWorkspaces?: boolean;
}

type Show = (value: unknown, context: ValueContext) => ShownValue | string;

interface FieldWords {
  label: string;
  show: Show;
}

const NOTHING = '—';
const isNothing = (value: unknown) => value === null || value === undefined;

/**
 * Any value in words, for a field the page does not know (a newer device's): scalars as they
 * are, lists and objects by what they hold, never their JSON.
 */
export function plainWords(value: unknown): string {
  if (isNothing(value)) return NOTHING;
  if (typeof value === 'boolean') return yesOrNo(value);
  if (Array.isArray(value)) return listed(value.map(plainWords));
  if (typeof value === 'object') {
    const parts = Object.values(value as Record<string, unknown>).map(plainWords);
    return parts.length === 0 ? '无' : parts.join(' ');
  }
  return String(value);
}

const yesOrNo = (value: unknown) => (value ? '是' : '否');
/** A list's items, as the dialog joins them; an empty list is said to hold nothing. */
const listed = (items: readonly string[]) => (items.length === 0 ? '无' : items.join(', '));

const words: Show = (value) => (value === '' ? '（空）' : plainWords(value));
const yesNo: Show = (value) => (isNothing(value) ? NOTHING : yesOrNo(value));
const times = (zero: string): Show => (value) => (typeof value === 'number' ? (value === 0 ? zero : `${value} 次`) : plainWords(value));
const labelled = (labels: Readonly<Record<string, string>>): Show => (value) =>
  typeof value === 'string' ? (entryOf(labels, value) ?? value) : plainWords(value);

const recurrence: Show = (value) => (value === '' || isNothing(value) ? '不重复' : recurrenceLabel(value) || plainWords(value));
const repetitionsLeft: Show = (value, context) => (isNothing(value) ? '无限' : times('0 次')(value, context));
const colour: Show = (value) => (typeof value === 'string' ? { text: '', swatch: value } : plainWords(value));
const day: Show = (value) => (value === '' ? '无日期' : plainWords(value));

/**
 * A workspace by its name; none is nothing, as the dialog says. An id the list lacks (made on
 * another device since the list was fetched, perhaps) is named once the list is fetched again,
 * and only a workspace that list lacks too is said to be gone.
 */
const workspace: Show = (value, { workspaces, fetchingWorkspaces }) => {
  if (isNothing(value) || value === '') return NOTHING;
  const listed = workspaces.find((w) => w.id === value)?.name;
  if (listed !== undefined) return listed;
  return fetchingWorkspaces ? '正在获取工作空间…' : '已不在列表中的工作空间';
};

const subtasks: Show = (value) => {
  if (!Array.isArray(value)) return plainWords(value);
  if (value.length === 0) return '无';
  return value
    .map((item) => {
      const { text, done } = (item ?? {}) as { text?: unknown; done?: unknown };
      return `${done ? '☑' : '☐'} ${typeof text === 'string' ? text : plainWords(text)}`;
    })
    .join('\n');
};

const priorityLabels = Object.fromEntries(priorityOptions.map((o) => [o.value, o.label]));
const habitIconLabels = Object.fromEntries(habitIcons.map((h) => [h.name, h.label]));
const weekdayLabels = Object.fromEntries(classWeekdayLabels.map((label, i) => [String(i + 1), label]));

const shared = {
  sub_account_id: { label: '子工作空间', show: workspace },
  [DELETE_FIELD]: { label: '删除', show: words },
} satisfies Record<string, FieldWords>;

/**
 * Each kind's fields: every field the merge compares (a field declared without its line here does
 * not compile) and every other field the kind declares.
 */
export const CONFLICT_FIELD_WORDS: SyncFieldTable<FieldWords> & Readonly<Record<EntityKind, Readonly<Record<string, FieldWords>>>> = {
  task: {
    ...shared,
    date: { label: '日期', show: day },
    content: { label: '内容', show: words },
    completed: { label: '完成', show: yesNo },
    sort_order: { label: '排序', show: words },
    postpone_count: { label: '顺延次数', show: times('未顺延') },
    recurrence: { label: '重复', show: recurrence },
    count: { label: '剩余次数', show: repetitionsLeft },
    finished: { label: '重复已结束', show: yesNo },
    priority: { label: '优先级', show: labelled(priorityLabels) },
    time: { label: '时间', show: (value) => (value === '' ? '全天' : plainWords(value)) },
    subtasks: { label: '子任务', show: subtasks },
    tags: { label: '标签', show: words },
  },
  anniversary: {
    ...shared,
    title: { label: '标题', show: words },
    target_date: {
      label: '目标日期',
      show: (value, context) =>
        typeof value === 'string' && value !== ''
          ? countdownDateText({ target_date: value, calendar: context.record?.calendar === 'lunar' ? 'lunar' : 'solar' })
          : day(value, context),
    },
    rules: {
      label: '规则',
      show: (value) => {
        if (!Array.isArray(value)) return plainWords(value);
        return listed(value.map((rule) => entryOf(countdownRuleLabels, rule) ?? plainWords(rule)));
      },
    },
    color: { label: '颜色', show: colour },
    category: { label: '分类', show: (value) => (typeof value === 'string' ? `${getCategory(value).icon} ${getCategory(value).label}` : plainWords(value)) },
    calendar: { label: '历法', show: labelled({ solar: '公历', lunar: '农历' }) },
  },
  reminder: {
    ...shared,
    content: { label: '内容', show: words },
    trigger_at: { label: '提醒时间', show: (value) => (typeof value === 'number' && value > 0 ? formatDateTime(value) : plainWords(value)) },
    recurrence: { label: '重复', show: recurrence },
    count: { label: '剩余次数', show: repetitionsLeft },
    fired_count: { label: '已提醒次数', show: times('0 次') },
    finished: { label: '已结束', show: yesNo },
    advance_days: {
      label: '提前提醒',
      show: (value) => (Array.isArray(value) ? advanceDaysLabel({ advance_days: value as number[] }) || '不提前' : plainWords(value)),
    },
  },
  note: {
    ...shared,
    title: { label: '标题', show: words },
    content: { label: '内容', show: words },
    pinned: { label: '置顶', show: yesNo },
  },
  class: {
    ...shared,
    name: { label: '名称', show: words },
    weekday: { label: '星期', show: (value) => entryOf(weekdayLabels, String(value)) ?? plainWords(value) },
    period: { label: '节次', show: (value) => (typeof value === 'number' ? `第 ${value} 节` : plainWords(value)) },
    start_time: { label: '开始时间', show: words },
    end_time: { label: '结束时间', show: words },
    location: { label: '地点', show: words },
    teacher: { label: '教师', show: words },
    color: { label: '颜色', show: colour },
    week_pattern: { label: '单双周', show: labelled(weekPatternLabels) },
  },
  habit: {
    ...shared,
    name: { label: '名称', show: words },
    color: { label: '颜色', show: colour },
    icon: { label: '图标', show: labelled(habitIconLabels) },
    schedule: { label: '打卡节奏', show: labelled({ daily: '每天', weekly: '每周' }) },
    weekly_target: { label: '每周目标', show: (value) => (typeof value === 'number' ? `${value} 次` : plainWords(value)) },
    archived: { label: '归档', show: yesNo },
    records: {
      label: '打卡记录',
      show: (value) => (value !== null && typeof value === 'object' ? `已打卡 ${Object.keys(value).length} 天` : plainWords(value)),
    },
  },
  focus: {
    ...shared,
    date: { label: '日期', show: day },
    sessions: {
      label: '专注时段',
      show: (value) => {
        if (!Array.isArray(value)) return plainWords(value);
        const minutes = value.reduce((sum: number, s) => sum + (typeof s?.m === 'number' ? s.m : 0), 0);
        return `${value.length} 次 · 共 ${minutes} 分钟`;
      },
    },
  },
};

/** The field's name in the question; a field of a newer device's that the page does not know is said to be one. */
export function conflictFieldLabel(entity: EntityKind, field: string): string {
  return entryOf(CONFLICT_FIELD_WORDS[entity], field)?.label ?? `其他字段（${field}）`;
}

/** A declared field's value as the screens read it (db/schema's rule); any other as it is. */
function asScreensRead(entity: EntityKind, field: string, value: unknown): unknown {
  const rule = entryOf(RECORD_SCHEMAS[entity].entries as Record<string, v.GenericSchema>, field);
  if (!rule) return value;
  const read = v.safeParse(rule, value);
  return read.success ? read.output : value;
}

/** The value in the user's words. */
export function showConflictValue(entity: EntityKind, field: string, value: unknown, context: ValueContext): ShownValue {
  const words = entryOf(CONFLICT_FIELD_WORDS[entity], field);
  const shown = (words?.show ?? plainWords)(asScreensRead(entity, field, value), context);
  return typeof shown === 'string' ? { text: shown } : shown;
}
