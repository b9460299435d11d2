// Records of any shape in the local database, as another account of a shared workspace or a
// faulty device can leave them there: the names every object inherits ("__proto__",
// "constructor", "toString") in every field, objects with their own `valueOf`, `toString` and
// `toJSON`, the earliest and latest times a Date holds, days before the calendar's years, wrong
// types, and records spoiled by a few fixed seeds of the junk generator. Loaded as at start-up
// and drawn by every screen that lists their kind, at the desktop and the phone size, each
// screen shows its sound record among them and no fault notice.
import { act, cleanup, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext } from '../core/audio/fakeAudio';
import { getDatabase } from '../core/db/database';
import { resetLocalDatabase } from '../core/db/testing';
import { ENTITY_KINDS, ENTITY_TABLE, type EntityKind } from '../core/db/types';
import { hydrate } from '../core/hydrate/hydrate';
import { ReminderEngine } from '../core/services/reminderEngine';
import { defaultDisplaySettings } from '../core/settings/displaySettings';
import { useClassConfigStore } from '../core/stores/classConfigStore';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useReminderStore } from '../core/stores/reminderStore';
import { useSyncStore } from '../core/stores/syncStore';
import { useWorkspaceStore } from '../core/stores/workspaceStore';
import { junkFrom, UNCONVERTIBLE } from '../core/testing/junk';
import { testAnniversary, testClass, testFocus, testHabit, testNote, testReminder, testTask } from '../core/testing/records';
import { CountdownPage } from '../features/countdown/CountdownPage';
import { FocusTimerDialog } from '../features/focus/FocusTimerDialog';
import { HabitsDialog } from '../features/habits/HabitsDialog';
import { NotesPage } from '../features/notes/NotesPage';
import { RemindersDialog } from '../features/reminders/RemindersDialog';
import { StatsPage } from '../features/stats/StatsPage';
import { TimetablePage } from '../features/timetable/TimetablePage';
import { MobileAgenda } from '../screens/agenda/MobileAgenda';
import { DayTaskPanel } from '../screens/dayPanel/DayTaskPanel';
import { MonthGrid } from '../screens/month/MonthGrid';
import { stubMatchMedia } from '../screens/testing';
import { ErrorBoundary, FAULT_TITLE } from '../screens/ui/ErrorBoundary';

const DAY = '2026-02-11';
const NOW = new Date(2026, 1, 11, 10, 0);
const SEEDS = [3, 8, 21];

/** The one sound record of each kind, with a text its screen shows. */
const SOUND = {
  task: testTask('sound', { date: DAY, content: '好任务', priority: 'high', recurrence: 'weekly', tags: ['工作'] }),
  anniversary: testAnniversary('sound', { title: '好倒数日', target_date: '2020-02-20' }),
  reminder: testReminder('sound', { content: '好提醒', trigger_at: NOW.getTime() + 3_600_000, recurrence: 'daily', advance_days: [1] }),
  note: testNote('sound', { title: '好笔记' }),
  class: testClass('sound', { name: '好课程', weekday: 3, period: 1, week_pattern: 'odd' }),
  habit: testHabit('sound', { name: '好习惯', icon: 'run' }),
  focus: testFocus('sound', { date: DAY, sessions: [{ s: NOW.getTime() - 3_600_000, m: 25, t: null }] }),
} satisfies Record<EntityKind, { id: string }>;

const ODD_VALUES: readonly unknown[] = [
  '__proto__', 'constructor', 'toString', 'hasOwnProperty', -8.64e15, 8.64e15, '0001-01-01', null, { a: 1 }, ['x'], 'x', 2.5, -3,
  UNCONVERTIBLE, { toJSON: 0 },
];

/** A copy of the record with one own field set, "__proto__" included. */
function withField(record: object, field: string, value: unknown): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...record };
  Object.defineProperty(copy, field, { value, enumerable: true, writable: true, configurable: true });
  return copy;
}

/** Every odd value in every field of the sound record, then spoiled copies; rows the table can key. */
function hostileRows(kind: EntityKind): Array<Record<string, unknown>> {
  const sound = SOUND[kind];
  const rows: Array<Record<string, unknown>> = [];
  for (const field of [...Object.keys(sound).filter((f) => f !== 'id'), '__proto__']) {
    ODD_VALUES.forEach((value, i) => rows.push(withField({ ...sound, id: `odd-${field}-${i}` }, field, value)));
  }
  for (const seed of SEEDS) rows.push(...(junkFrom(seed).listOf({ ...sound, id: `junk-${seed}` }, 20) as Array<Record<string, unknown>>));
  return rows.filter((row) => typeof row === 'object' && row !== null && typeof row.id === 'string' && row.id !== 'sound');
}

beforeAll(() => vi.stubGlobal('AudioContext', FakeAudioContext));

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  await resetLocalDatabase();
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings, showTimetable: true, showHabits: true, showNotes: true });
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
  useClassConfigStore.setState({ config: null });
  const db = getDatabase();
  for (const kind of ENTITY_KINDS) await db.table(ENTITY_TABLE[kind]).bulkPut([SOUND[kind], ...hostileRows(kind)]);
  await hydrate('u1');
  // As after a first pull: the statistics draw their task cards only then.
  useSyncStore.setState({ lastSyncAt: 1 });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.stubGlobal('AudioContext', FakeAudioContext);
});

const screens: Array<[string, string | RegExp, () => ReactNode]> = [
  ['the timetable', '好课程', () => <TimetablePage />],
  ['the countdown page', '好倒数日', () => <CountdownPage />],
  ['the reminders dialog', '好提醒', () => <RemindersDialog onClose={() => undefined} />],
  ['the month grid', '好任务', () => <MonthGrid month={new Date(2026, 1, 1)} showLunar onOpenTasks={() => undefined} />],
  ['the phone agenda', '好任务', () => <MobileAgenda month={new Date(2026, 1, 1)} showLunar onOpenTasks={() => undefined} onOpenWeather={() => undefined} />],
  ['the day panel', '好任务', () => <DayTaskPanel dateStr={DAY} onClose={() => undefined} />],
  ['the notes page', '好笔记', () => <NotesPage />],
  ['the habits dialog', '好习惯', () => <HabitsDialog onClose={() => undefined} />],
  ['the focus timer', /^今日已完成 \d+ 个番茄/, () => <FocusTimerDialog onClose={() => undefined} />],
  ['the statistics page, which reads every task and focus record', /^本周 \d+\/\d+$/, () => <StatsPage />],
];

const sizes = [
  ['desktop', false],
  ['phone', true],
] as const;

describe('screens over stored records of any shape', () => {
  it.each(sizes.flatMap(([size, phone]) => screens.map(([name, text, draw]) => [name, size, phone, text, draw] as const)))('%s at the %s size draws its sound record and no fault notice', async (_name, _size, phone, soundText, draw) => {
    stubMatchMedia({ phone });
    const faults: string[] = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
      const line = args.map(String).join(' ');
      if (/page fault|not valid as a React child/.test(line)) faults.push(line.slice(0, 200));
    });
    render(
      <MemoryRouter>
        <ErrorBoundary place="screen">{draw()}</ErrorBoundary>
      </MemoryRouter>,
    );
    expect((await screen.findAllByText(soundText, undefined, { timeout: 10_000 })).length).toBeGreaterThan(0);
    await act(async () => undefined);
    expect(screen.queryByText(FAULT_TITLE)).toBeNull();
    expect(faults).toEqual([]);
    // Nothing an inherited name reads as ("[object Object]", "function Object() { [native code] }").
    expect(document.body.textContent).not.toMatch(/\[object |native code|NaN/);
    // Every reminder's time in a four-digit year, never one such as -271821.
    const times = [...document.querySelectorAll('[data-reminder-row] .nums')].map((time) => time.textContent);
    expect(times.filter((time) => !/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(time ?? ''))).toEqual([]);
  });

  it('the reminder engine fires and advances none of the reminders whose stored time no calendar day holds', () => {
    const far = new Set(['odd-trigger_at-4', 'odd-trigger_at-5']);
    const reminders = useReminderStore.getState().reminders;
    expect(reminders.filter((r) => far.has(r.id))).toHaveLength(far.size);
    const notified: string[] = [];
    const advanced: string[] = [];
    new ReminderEngine(new Map()).run(reminders, NOW.getTime(), {
      loaded: true,
      silent: false,
      notify: (body) => notified.push(body),
      advance: (id) => advanced.push(id),
    });
    expect(advanced.filter((id) => far.has(id))).toEqual([]);
    // The sound one is due in an hour (copies of it stored at a time in 1970 do fire).
    expect(advanced).not.toContain('sound');
    expect(notified.length).toBeGreaterThan(0);
  });
});
