import { addDays } from 'date-fns';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ensureShellNotificationPermission } from './notify';
import { fnv1aId, reminderOccurrences, scheduleReminderSync } from './reminderOccurrences';
import { DAY, MIN, enterHost, leaveHost } from './testing';
import { testReminder } from '../testing/records';

vi.mock('./notify', () => ({
  notify: vi.fn(async () => undefined),
  ensureShellNotificationPermission: vi.fn(async () => true),
}));

const NOW = new Date('2026-03-02T10:00:00').getTime();

describe('fnv1aId', () => {
  it.each([
    ['', -2128831035],
    ['a', -468965076],
    ['foobar', -1080231576] // 0xbf9cf968,
  ])('hashes %j to %d', (text, id) => {
    expect(fnv1aId(text)).toBe(id);
  });

  it('hashes UTF-16 code units, so characters beyond the basic plane count as two', () => {
    expect(fnv1aId('😀')).toBe(fnv1aId('\ud83d\ude00'));
    expect(fnv1aId('提醒')).not.toBe(fnv1aId('提'));
  });
});

describe('reminderOccurrences', () => {
  it('lists a weekly reminder due tomorrow on days 1, 8, … 57', () => {
    const r = testReminder('w', { content: '周会', trigger_at: NOW + DAY, recurrence: 'weekly' });
    const alarms = reminderOccurrences(r, NOW);
    // Calendar days: across a clock change the reminder keeps its time of day.
    expect(alarms.map((a) => a.at)).toEqual([1, 8, 15, 22, 29, 36, 43, 50, 57].map((days) => addDays(NOW, days).getTime()));
    expect(alarms[2]).toEqual({ id: fnv1aId('w#2:0'), at: addDays(NOW, 15).getTime(), body: '周会' });
  });

  it('gives nothing for a daily reminder 50 days behind: past times use up the 40 steps', () => {
    const r = testReminder('d', { trigger_at: NOW - 50 * DAY, recurrence: 'daily' });
    expect(reminderOccurrences(r, NOW)).toEqual([]);
  });

  it('adds the advance notices that still lie ahead, numbered per occurrence', () => {
    const r = testReminder('o', { content: '续费', trigger_at: NOW + 2 * DAY, advance_days: [1, 3, 40, 0] });
    expect(reminderOccurrences(r, NOW)).toEqual([
      { id: fnv1aId('o#0:0'), at: NOW + 2 * DAY, body: '续费' },
      { id: fnv1aId('o#0:1'), at: NOW + DAY, body: '【提前1天】续费' },
    ]);
  });

  it.each([
    ['finished', { finished: true, trigger_at: NOW + MIN }],
    ['past one-off', { trigger_at: NOW - MIN }],
    ['beyond 60 days', { trigger_at: NOW + 60 * DAY }],
    ['no time', { trigger_at: Number.NaN }],
  ])('gives nothing for a %s reminder', (_name, patch) => {
    expect(reminderOccurrences(testReminder('x', { ...patch }), NOW)).toEqual([]);
    expect(reminderOccurrences(undefined, NOW)).toEqual([]);
  });
});

describe('scheduleReminderSync', () => {
  const invoke = vi.fn(async () => null);

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    invoke.mockClear();
    vi.mocked(ensureShellNotificationPermission).mockResolvedValue(true);
  });
  afterEach(() => {
    vi.useRealTimers();
    leaveHost();
  });

  it('pushes only the latest list, 2 s after the last call, on the mobile host', async () => {
    enterHost('android', invoke);
    const first = testReminder('a', { content: 'A', trigger_at: NOW + DAY });
    const second = testReminder('b', { content: 'B', trigger_at: NOW + 2 * DAY });
    scheduleReminderSync([first]);
    await vi.advanceTimersByTimeAsync(1_500);
    scheduleReminderSync([second, first]);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, args] = invoke.mock.calls[0] as unknown as [string, { payload: string }];
    expect(cmd).toBe('sync_reminders');
    expect(JSON.parse(args.payload)).toEqual({
      entries: [
        { id: fnv1aId('b#0:0'), at: NOW + 2 * DAY, body: 'B' },
        { id: fnv1aId('a#0:0'), at: NOW + DAY, body: 'A' },
      ],
    });
  });

  it('sends nothing without notification permission, nor outside the mobile host', async () => {
    enterHost('android', invoke);
    vi.mocked(ensureShellNotificationPermission).mockResolvedValue(false);
    scheduleReminderSync([testReminder('a', { trigger_at: NOW + DAY })]);
    await vi.advanceTimersByTimeAsync(5_000);
    enterHost('desktop', invoke);
    vi.mocked(ensureShellNotificationPermission).mockResolvedValue(true);
    scheduleReminderSync([testReminder('a', { trigger_at: NOW + DAY })]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(invoke).not.toHaveBeenCalled();
  });
});
