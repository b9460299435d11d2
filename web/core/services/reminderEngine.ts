// The reminder engine: every 15 s (and at once whenever the reminder list changes) it gives
// each due reminder and each due advance notice exactly once per `trigger_at`, and books the
// firing of repeating reminders so that the series moves on.
//
// Which notices were given is kept as marks "<id>:<advance days>" → time given, in
// localStorage, so a reload does not repeat them.
import { useEffect } from 'react';
import type { ReminderRecord } from '../db/types';
import { nextOccurrence } from '../domain/recurrence';
import { getPlatform } from '../platform/platform';
import { useReminderStore, type ReminderAdvance } from '../stores/reminderStore';
import { notify } from './notify';
import { advanceNoticeText, DAY_MS, honouredAdvanceDays, scheduleReminderSync } from './reminderOccurrences';

export const FIRED_REMINDERS_KEY = 'calendar.firedReminders';
export const ENGINE_PERIOD_MS = 15_000;
export const MARK_LIFETIME_MS = 30 * DAY_MS;

export type FiredMarks = Map<string, number>;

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
      if (before !== undefined && before !== r.trigger_at && this.dropMarksOf(r.id)) changed = true;
    }
    this.seen = new Map(reminders.map((r) => [r.id, r.trigger_at]));

    const due = reminders.filter((r) => !r.finished && r.trigger_at <= now && !marks.has(`${r.id}:0`));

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
      const firedCount = (r.fired_count ?? 0) + 1;
      if (r.count !== null && r.count !== undefined && firedCount >= r.count) {
        ctx.advance(r.id, { fired_count: firedCount, finished: true });
        continue;
      }
      const next = nextOccurrence(r.trigger_at, r.recurrence);
      if (next !== null) {
        ctx.advance(r.id, { trigger_at: next, fired_count: firedCount });
        this.dropMarksOf(r.id);
      } else {
        ctx.advance(r.id, { fired_count: firedCount, finished: true });
      }
    }

    for (const r of reminders) {
      if (r.finished || !(r.trigger_at > now)) continue;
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
