import { act, renderHook } from '@testing-library/react';
import { addDays } from 'date-fns';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReminderRecord } from '../db/types';
import { useReminderStore } from '../stores/reminderStore';
import { useSyncStore } from '../stores/syncStore';
import { notify } from './notify';
import { localDateTime } from '../domain/dates';
import {
  ENGINE_PERIOD_MS,
  FIRED_REMINDERS_KEY,
  MAX_CATCH_UP_FIRINGS,
  ReminderEngine,
  readFiredMarks,
  useReminderEngine,
} from './reminderEngine';
import { DAY, MIN } from './testing';
import { testReminder } from '../testing/records';

vi.mock('./notify', () => ({
  notify: vi.fn(async () => undefined),
  ensureShellNotificationPermission: vi.fn(async () => true),
}));

const NOW = new Date('2026-03-02T10:00:00').getTime();

function context(loaded = true) {
  return { loaded, silent: false, notify: vi.fn(), advance: vi.fn() };
}

function storedMarks(): Record<string, number> {
  return JSON.parse(localStorage.getItem(FIRED_REMINDERS_KEY) ?? '{}');
}

describe('reminder engine runs', () => {
  beforeEach(() => localStorage.clear());

  it('fires a one-off reminder once, across a reload, and again after it was moved', () => {
    const due = testReminder('r1', { content: '交报告', trigger_at: NOW - 10 * MIN });
    const ctx = context();
    const first = new ReminderEngine();
    first.run([due], NOW, ctx);
    first.run([due], NOW + 15_000, ctx);
    expect(ctx.notify.mock.calls).toEqual([['交报告']]);
    expect(ctx.advance).not.toHaveBeenCalled();
    expect(storedMarks()).toEqual({ 'r1:0': NOW });

    // Reload: the marks come from storage.
    const reloaded = new ReminderEngine();
    reloaded.run([due], NOW + MIN, ctx);
    expect(ctx.notify).toHaveBeenCalledTimes(1);

    const moved = { ...due, trigger_at: NOW + DAY };
    reloaded.run([moved], NOW + 2 * MIN, ctx);
    expect(storedMarks()).toEqual({});
    expect(ctx.notify).toHaveBeenCalledTimes(1);

    const nextDay = new ReminderEngine();
    nextDay.run([moved], NOW + DAY + 5_000, ctx);
    expect(ctx.notify.mock.calls).toEqual([['交报告'], ['交报告']]);
  });

  it.each([
    ['the count is reached', { recurrence: 'daily', count: 3, fired_count: 2 }, { fired_count: 3, finished: true }],
    ['no further date exists', { recurrence: 'every_0_days', fired_count: 5 }, { fired_count: 6, finished: true }],
    ['the series goes on', { recurrence: 'daily', count: 3, fired_count: 0 }, { trigger_at: NOW - MIN + DAY, fired_count: 1 }],
  ])('books a repeating reminder when %s', (_name, patch, booked) => {
    const r = testReminder('r2', { trigger_at: NOW - MIN, ...(patch as Partial<ReminderRecord>) });
    const ctx = context();
    new ReminderEngine().run([r], NOW, ctx);
    expect(ctx.notify).toHaveBeenCalledTimes(1);
    expect(ctx.advance).toHaveBeenCalledWith('r2', booked);
  });

  it('gives advance notices once each, honouring only 1 to 30 days', () => {
    const trigger = NOW + 2 * DAY;
    const r = testReminder('r3', { content: '体检', trigger_at: trigger, advance_days: [1, 3, 40] });
    const ctx = context();
    const engine = new ReminderEngine();
    engine.run([r], NOW, ctx);
    engine.run([r], NOW + ENGINE_PERIOD_MS, ctx);
    expect(ctx.notify.mock.calls).toEqual([['【提前3天】体检']]);
    engine.run([r], trigger - DAY - 1, ctx);
    expect(ctx.notify).toHaveBeenCalledTimes(1);
    engine.run([r], trigger - DAY, ctx);
    engine.run([r], trigger - 1, ctx);
    engine.run([r], trigger, ctx);
    expect(ctx.notify.mock.calls).toEqual([['【提前3天】体检'], ['【提前1天】体检'], ['体检']]);
    expect(Object.keys(storedMarks()).sort()).toEqual(['r3:0', 'r3:1', 'r3:3']);
  });

  it('prunes old marks of vanished reminders only once the list has loaded', () => {
    const old = NOW - 31 * DAY;
    localStorage.setItem(FIRED_REMINDERS_KEY, JSON.stringify({ gone: old, 'kept:0': old, 'recent:0': NOW - DAY }));
    const oneOff = testReminder('kept', { trigger_at: old - MIN });
    const ctx = context(false);
    const engine = new ReminderEngine();
    // Start-up: the list is still empty and not loaded.
    engine.run([], NOW, ctx);
    expect(Object.fromEntries(engine.marks)).toEqual({ 'gone:0': old, 'kept:0': old, 'recent:0': NOW - DAY });
    // Loaded: the old one-off stays marked, so it does not fire a second time.
    engine.run([oneOff], NOW + 1, { ...ctx, loaded: true });
    expect(ctx.notify).not.toHaveBeenCalled();
    expect(storedMarks()).toEqual({ 'kept:0': old, 'recent:0': NOW - DAY });
  });

  it('keeps quiet on the mobile host but still books', () => {
    const r = testReminder('r4', { trigger_at: NOW - MIN, recurrence: 'weekly', advance_days: [] });
    const ctx = { ...context(), silent: true };
    new ReminderEngine().run([r], NOW, ctx);
    expect(ctx.notify).not.toHaveBeenCalled();
    expect(ctx.advance).toHaveBeenCalledWith('r4', { trigger_at: addDays(NOW - MIN, 7).getTime(), fired_count: 1 });
  });

  it.each([
    ['the first time a Date holds', -8.64e15, 1],
    ['the last time a Date holds', 8.64e15, 0],
    ['not a number', Number.NaN, 0],
    ['infinitely long ago', -Infinity, 0],
    ['missing', null, 0],
    ['a text', '1700000000000', 0],
  ])('stays within one write for a daily reminder whose time is %s', (_name, trigger, writes) => {
    const r = testReminder('odd', { trigger_at: trigger as number, recurrence: 'daily', advance_days: [] });
    const ctx = context();
    const engine = new ReminderEngine();
    let list = [r];
    ctx.advance.mockImplementation((id: string, patch: Partial<ReminderRecord>) => {
      list = list.map((x) => (x.id === id ? { ...x, ...patch } : x));
    });
    // As the hook does: every new list runs the engine again at once.
    for (let run = 0; run < 20; run++) {
      const before = list;
      engine.run(list, NOW, ctx);
      if (list === before) break;
    }
    expect(ctx.advance).toHaveBeenCalledTimes(writes);
    expect(ctx.notify).toHaveBeenCalledTimes(writes);
    if (writes > 0) {
      expect(list[0].trigger_at).toBeGreaterThan(NOW);
      expect(list[0].trigger_at).toBeLessThanOrEqual(NOW + DAY);
    }
  });

  it('finishes a counted series far behind at its count, in one write', () => {
    const r = testReminder('counted', { trigger_at: NOW - 400 * DAY, recurrence: 'daily', count: 30, fired_count: 2 });
    const ctx = context();
    new ReminderEngine().run([r], NOW, ctx);
    expect(ctx.advance.mock.calls).toEqual([['counted', { fired_count: 30, finished: true }]]);
  });

  it.each([
    ['{"a":5,"b:2":6}', { 'a:0': 5, 'b:2': 6 }],
    ['{"a:0":"x"}', { 'a:0': 0 }],
    ['[1,2]', {}],
    ['nope', {}],
    [null, {}],
  ])('reads stored marks %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem(FIRED_REMINDERS_KEY, stored);
    expect(Object.fromEntries(readFiredMarks())).toEqual(expected);
  });
});

describe('useReminderEngine', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    vi.mocked(notify).mockClear();
    useSyncStore.setState({ enqueueReminder: vi.fn(async () => undefined) });
  });
  afterEach(() => {
    vi.useRealTimers();
    useReminderStore.getState().reset();
  });

  it('catches up a daily reminder that is three days and a minute behind, one occurrence per run', () => {
    const start = NOW - 3 * DAY - MIN;
    useReminderStore.setState({
      reminders: [testReminder('daily', { content: '吃药', trigger_at: start, recurrence: 'daily', fired_count: 1 })],
      loaded: true,
    });
    renderHook(() => useReminderEngine(true));
    expect(vi.mocked(notify).mock.calls).toEqual([['吃药'], ['吃药'], ['吃药'], ['吃药']]);
    const [after] = useReminderStore.getState().reminders;
    expect(after.trigger_at).toBe(NOW + DAY - MIN);
    expect(after.fired_count).toBe(5);
    expect(after.finished).toBe(false);
  });

  // A catch-up that walks the series would go round the store and the engine for every day
  // of ten thousand years; stopping the notices turns that into a failure rather than a hang.
  function stopRunawayNotices() {
    vi.mocked(notify).mockImplementation(() => {
      if (vi.mocked(notify).mock.calls.length > 3 * MAX_CATCH_UP_FIRINGS) throw new Error('runaway catch-up');
      return Promise.resolve();
    });
  }

  it.each([
    ['a week and a minute', NOW - 7 * DAY - MIN, MAX_CATCH_UP_FIRINGS, 8],
    ['eight days and a minute', NOW - 8 * DAY - MIN, 1, 9],
    // 25 Gregorian cycles of 146,097 days, and the start's own day.
    ['10,000 years and a minute', localDateTime(-7974, 2, 2, 9, 59).getTime(), 1, 25 * 146_097 + 1],
  ])('brings a daily reminder %s behind to its next occurrence in at most a week of writes', (_name, start, writes, passed) => {
    stopRunawayNotices();
    const enqueueReminder = vi.fn(async () => undefined);
    useSyncStore.setState({ enqueueReminder });
    useReminderStore.setState({
      reminders: [testReminder('daily', { content: '吃药', trigger_at: start, recurrence: 'daily', fired_count: 1 })],
      loaded: true,
    });
    renderHook(() => useReminderEngine(true));
    expect(notify).toHaveBeenCalledTimes(writes);
    expect(enqueueReminder).toHaveBeenCalledTimes(writes);
    const [after] = useReminderStore.getState().reminders;
    expect(after).toMatchObject({ trigger_at: NOW + DAY - MIN, fired_count: 1 + passed, finished: false });
  });

  it('runs every 15 s while enabled and stops when disabled', () => {
    useReminderStore.setState({
      reminders: [testReminder('soon', { content: '开会', trigger_at: NOW + 10_000 })],
      loaded: true,
    });
    const hook = renderHook(({ on }) => useReminderEngine(on), { initialProps: { on: true } });
    expect(notify).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(ENGINE_PERIOD_MS));
    expect(vi.mocked(notify).mock.calls).toEqual([['开会']]);

    hook.rerender({ on: false });
    act(() => {
      useReminderStore.setState({
        reminders: [testReminder('later', { content: '下班', trigger_at: NOW + 20_000 })],
      });
    });
    act(() => vi.advanceTimersByTime(4 * ENGINE_PERIOD_MS));
    expect(notify).toHaveBeenCalledTimes(1);
    // Turned on again: a notice that fell due meanwhile is given at once.
    hook.rerender({ on: true });
    expect(vi.mocked(notify).mock.calls).toEqual([['开会'], ['下班']]);
  });
});
