import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReminderRecord } from '../db/types';
import { useReminderStore } from '../stores/reminderStore';
import { useSyncStore } from '../stores/syncStore';
import { notify } from './notify';
import { ENGINE_PERIOD_MS, FIRED_REMINDERS_KEY, ReminderEngine, readFiredMarks, useReminderEngine } from './reminderEngine';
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
    expect(ctx.advance).toHaveBeenCalledWith('r4', { trigger_at: NOW - MIN + 7 * DAY, fired_count: 1 });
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
