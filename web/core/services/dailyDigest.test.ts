import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useReminderStore } from '../stores/reminderStore';
import { useTaskStore } from '../stores/taskStore';
import { buildDigestText, DIGEST_LAST_KEY, minutesOfDay, useDailyDigest } from './dailyDigest';
import { notify } from './notify';
import { testAnniversary, testReminder, testTask } from '../testing/records';

vi.mock('./notify', () => ({ notify: vi.fn(async () => undefined) }));

const DAY_TEXT = '2026-03-02';

function fillToday(): void {
  useTaskStore.setState({
    tasksByDate: {
      [DAY_TEXT]: [
        testTask('t1', { date: DAY_TEXT }),
        testTask('t2', { date: DAY_TEXT }),
        testTask('t3', { date: DAY_TEXT, completed: true }),
        testTask('t4', { date: DAY_TEXT, deleted_at: 5 }),
      ],
      '2026-03-03': [testTask('t5', { date: '2026-03-03' })],
    },
  });
  useAnniversaryStore.setState({
    anniversaries: [
      testAnniversary('a1', { target_date: '2020-03-02' }),
      testAnniversary('a2', { target_date: '2020-03-09' }),
    ],
  });
  useReminderStore.setState({ reminders: [] });
}

describe('daily digest text', () => {
  afterEach(() => {
    useTaskStore.getState().reset();
    useAnniversaryStore.getState().reset();
    useReminderStore.getState().reset();
  });

  it('counts only the non-zero parts, in their order', () => {
    fillToday();
    const now = new Date(`${DAY_TEXT}T09:00:00`);
    expect(buildDigestText(now)).toBe('今日 2 项任务 · 1 个纪念日');
    useReminderStore.setState({
      reminders: [
        testReminder('r1', { trigger_at: new Date(`${DAY_TEXT}T07:00:00`).getTime() }),
        testReminder('r2', { trigger_at: new Date(`${DAY_TEXT}T23:59:00`).getTime() }),
        testReminder('r3', { trigger_at: new Date(`${DAY_TEXT}T12:00:00`).getTime(), finished: true }),
        testReminder('r4', { trigger_at: new Date('2026-03-03T00:00:00').getTime() }),
      ],
    });
    expect(buildDigestText(now)).toBe('今日 2 项任务 · 2 个提醒 · 1 个纪念日');
    expect(buildDigestText(new Date('2026-03-04T09:00:00'))).toBeNull();
  });

  it.each([
    ['09:30', 570],
    ['00:00', 0],
    ['25:99', 1599],
    ['9:30', 480],
    ['', 480],
    [undefined, 480],
  ])('reads the digest time %j as minute %d', (text, minutes) => {
    expect(minutesOfDay(text)).toBe(minutes);
  });
});

describe('useDailyDigest', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
    vi.mocked(notify).mockClear();
    useDisplaySettingsStore.setState({ digestTime: '09:30' });
    fillToday();
  });
  afterEach(() => {
    vi.useRealTimers();
    useTaskStore.getState().reset();
    useAnniversaryStore.getState().reset();
  });

  it('comes at the first check after the set time, then not again that day', () => {
    vi.setSystemTime(new Date(`${DAY_TEXT}T09:00:00`));
    renderHook(() => useDailyDigest(true));
    vi.advanceTimersByTime(8_000 + 29 * 60_000);
    expect(notify).not.toHaveBeenCalled();
    // 09:30:08 is the first check at or after 09:30.
    vi.advanceTimersByTime(60_000);
    expect(vi.mocked(notify).mock.calls).toEqual([['今日 2 项任务 · 1 个纪念日']]);
    expect(localStorage.getItem(DIGEST_LAST_KEY)).toBe(DAY_TEXT);
    vi.advanceTimersByTime(3 * 3_600_000);
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it('comes 8 s after a start past the set time, once per day across restarts', () => {
    vi.setSystemTime(new Date(`${DAY_TEXT}T10:00:00`));
    const first = renderHook(() => useDailyDigest(true));
    vi.advanceTimersByTime(7_999);
    expect(notify).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(notify).toHaveBeenCalledTimes(1);
    first.unmount();
    renderHook(() => useDailyDigest(true));
    vi.advanceTimersByTime(10 * 60_000);
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it('marks a day with nothing to report as handled without a notice', () => {
    vi.setSystemTime(new Date('2026-03-05T10:00:00'));
    renderHook(() => useDailyDigest(true));
    vi.advanceTimersByTime(8_000);
    expect(notify).not.toHaveBeenCalled();
    expect(localStorage.getItem(DIGEST_LAST_KEY)).toBe('2026-03-05');
  });

  it('checks nothing while disabled', () => {
    vi.setSystemTime(new Date(`${DAY_TEXT}T10:00:00`));
    const hook = renderHook(({ on }) => useDailyDigest(on), { initialProps: { on: false } });
    vi.advanceTimersByTime(5 * 60_000);
    hook.rerender({ on: true });
    hook.rerender({ on: false });
    vi.advanceTimersByTime(5 * 60_000);
    expect(notify).not.toHaveBeenCalled();
    expect(localStorage.getItem(DIGEST_LAST_KEY)).toBeNull();
  });
});
