// The reminder engine: every 15 s (and at once whenever the reminder list changes) it gives
// each due reminder and each due advance notice exactly once per `trigger_at`, and books the
// firing of repeating reminders so that the series moves on.
//
// Which notices were given is kept as marks "<id>:<advance days>" → time given, in
// localStorage, so a reload does not repeat them.
//
// A repeating reminder that fell behind while the page was closed catches up: up to
// MAX_CATCH_UP_FIRINGS occurrences behind, it is given once per missed occurrence, one run and
// one write each (every write changes the list, and a new list runs the engine again at once).
// Further behind (a reminder from another century, or any time a record holds), it is given
// once and brought to its next future occurrence in one write, its fired count grown by every
// occurrence passed. So one reminder costs at most MAX_CATCH_UP_FIRINGS writes however late it
// is, and finding where it stands is a count, not a walk (recurrenceProgress).
import { useEffect } from 'react';
import type { ReminderRecord } from '../db/types';
import { isDateTime } from '../domain/dates';
import { nextOccurrence } from '../domain/recurrence';
import { recurrenceProgress } from '../domain/recurrenceProgress';
import { getPlatform } from '../platform/platform';
import { useReminderStore, type ReminderAdvance } from '../stores/reminderStore';
import { notify } from './notify';
import { advanceNoticeText, DAY_MS, honouredAdvanceDays, scheduleReminderSync } from './reminderOccurrences';

export const FIRED_REMINDERS_KEY = 'calendar.firedReminders';
export const ENGINE_PERIOD_MS = 15_000;
export const MARK_LIFETIME_MS = 30 * DAY_MS;

/** A daily reminder a week behind still gives each day's notice. */
export const MAX_CATCH_UP_FIRINGS = 8;

export type FiredMarks = Map<string, number>;

function countOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The stored marks; anything unreadable reads as none. */
export function readFiredMarks(): FiredMarks {
  const marks: FiredMarks = new Map();
  try {
    const text = window.localStorage.getItem(FIRED_REMINDERS_KEY);
    if (text === null) return marks;
    const raw: unknown = JSON.parse(text);
    if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return marks;
    for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
      const at = Number(value);
      // A mark with a damaged time still says "given"; it only ages out sooner.
      marks.set(key.includes(':') ? key : `${key}:0`, Number.isFinite(at) ? at : 0);
    }
  } catch {
    marks.clear();
  }
  return marks;
}

function writeFiredMarks(marks: FiredMarks): void {
  try {
    window.localStorage.setItem(FIRED_REMINDERS_KEY, JSON.stringify(Object.fromEntries(marks)));
  } catch {
    // The marks then live in memory only.
  }
}

export interface EngineRunContext {
  /** The list has been loaded from the database; until then it may be empty only for now. */
  loaded: boolean;
  /** The mobile host rings its own alarms, so the page stays quiet there. */
  silent: boolean;
  notify: (body: string) => void;
  advance: (id: string, patch: ReminderAdvance) => void;
}

export class ReminderEngine {
  readonly marks: FiredMarks;
  private seen = new Map<string, number>();

  constructor(marks: FiredMarks = readFiredMarks()) {
    this.marks = marks;
  }

  private dropMarksOf(id: string): boolean {
    const prefix = `${id}:`;
    let dropped = false;
    for (const key of [...this.marks.keys()]) {
      if (key.startsWith(prefix)) {
        this.marks.delete(key);
        dropped = true;
      }
    }
    return dropped;
  }

  /** One run over the list as it is now. */
  run(reminders: readonly ReminderRecord[], now: number, ctx: EngineRunContext): void {
    const marks = this.marks;
    let changed = false;

    // A moved reminder may be given again, advance notices included.
    for (const r of reminders) {
      const before = this.seen.get(r.id);
      if (before !== undefined && !Object.is(before, r.trigger_at) && this.dropMarksOf(r.id)) changed = true;
    }
    this.seen = new Map(reminders.map((r) => [r.id, r.trigger_at]));

    // A reminder without a real time (as another device may have stored it) is never due.
    const due = reminders.filter((r) => !r.finished && isDateTime(r.trigger_at) && r.trigger_at <= now && !marks.has(`${r.id}:0`));

    // Only against a loaded list: an empty list at start-up would drop the marks of old
    // one-off reminders, and those would then fire a second time.
    if (ctx.loaded) {
      const ids = new Set(reminders.map((r) => r.id));
      for (const [key, at] of [...marks]) {
        if (now - at > MARK_LIFETIME_MS && !ids.has(key.slice(0, key.lastIndexOf(':')))) {
          marks.delete(key);
          changed = true;
        }
      }
    }

    for (const r of due) {
      marks.set(`${r.id}:0`, now);
      changed = true;
      if (!ctx.silent) ctx.notify(r.content);
      if (!r.recurrence) continue;
      this.book(r, now, ctx);
    }

    for (const r of reminders) {
      if (r.finished || !isDateTime(r.trigger_at) || !(r.trigger_at > now)) continue;
      for (const k of honouredAdvanceDays(r)) {
        const key = `${r.id}:${k}`;
        if (marks.has(key) || now < r.trigger_at - k * DAY_MS) continue;
        marks.set(key, now);
        changed = true;
        if (!ctx.silent) ctx.notify(advanceNoticeText(k, r.content));
      }
    }

    if (changed) writeFiredMarks(marks);
  }

  /** Moves a repeating reminder that was just given past the occurrences it has used up. */
  private book(r: ReminderRecord, now: number, ctx: EngineRunContext): void {
    const fired = countOf(r.fired_count) ?? 0;
    const count = countOf(r.count);
    const progress = recurrenceProgress(r.trigger_at, r.recurrence, now);
    const farBehind = progress.passed > MAX_CATCH_UP_FIRINGS;
    // Near: this occurrence only; the runs that follow give the others.
    const passed = farBehind ? progress.passed : 1;
    const next = farBehind ? progress.next : nextOccurrence(r.trigger_at, r.recurrence);
    if (count !== null && fired + passed >= count) {
      ctx.advance(r.id, { fired_count: Math.max(count, fired + 1), finished: true });
      return;
    }
    if (next === null) {
      ctx.advance(r.id, { fired_count: fired + passed, finished: true });
      return;
    }
    ctx.advance(r.id, { trigger_at: next, fired_count: fired + passed });
    this.dropMarksOf(r.id);
  }
}

// Marks are read once per page life, when the engine first runs.
let shared: ReminderEngine | null = null;

function sharedEngine(): ReminderEngine {
  shared ??= new ReminderEngine();
  return shared;
}

function runShared(): void {
  const store = useReminderStore.getState();
  try {
    sharedEngine().run(store.reminders, Date.now(), {
      loaded: store.loaded,
      silent: getPlatform() === 'android',
      notify: (body) => void notify(body),
      advance: (id, patch) => useReminderStore.getState().advance(id, patch),
    });
  } catch {
    // A broken record must not stop the timer; the next run tries again.
  }
}

/** Runs the engine while enabled: at once, every 15 s, and at once again on every new list. */
export function useReminderEngine(enabled: boolean): void {
  const reminders = useReminderStore((s) => s.reminders);
  useEffect(() => {
    if (!enabled) return;
    scheduleReminderSync(reminders);
    runShared();
    const timer = setInterval(runShared, ENGINE_PERIOD_MS);
    return () => clearInterval(timer);
  }, [enabled, reminders]);
}
