// The alarm schedule handed to the mobile host, so that it can ring even while the page
// sleeps: every occurrence of every reminder within the next 60 days, with its advance notices.
import type { ReminderRecord } from '../db/types';
import { nextOccurrence } from '../domain/recurrence';
import { getPlatform } from '../platform/platform';
import { invoke } from '../shell/invoke';
import { ensureShellNotificationPermission } from './notify';

export const DAY_MS = 86_400_000;
export const ALARM_HORIZON_MS = 60 * DAY_MS;
export const MAX_OCCURRENCE_STEPS = 40;
export const ALARM_PUSH_DEBOUNCE_MS = 2_000;
export const MIN_ADVANCE_DAYS = 1;
export const MAX_ADVANCE_DAYS = 30;

export interface ScheduledAlarm {
  id: number;
  at: number;
  body: string;
}

export interface ReminderSchedulePayload {
  entries: ScheduledAlarm[];
}

/** The advance-notice label put before a reminder's text. */
export function advanceNoticeText(days: number, content: string): string {
  return `【提前${days}天】${content}`;
}

/** Advance-day values the notices honour, in the reminder's order. */
export function honouredAdvanceDays(reminder: Pick<ReminderRecord, 'advance_days'>): number[] {
  const list = Array.isArray(reminder.advance_days) ? reminder.advance_days : [];
  return list.filter((k) => typeof k === 'number' && k >= MIN_ADVANCE_DAYS && k <= MAX_ADVANCE_DAYS);
}

/** 32-bit FNV-1a over UTF-16 code units, read as a signed integer; never 0 (the host's "no id"). */
export function fnv1aId(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash = Math.imul(hash ^ text.charCodeAt(i), 16777619);
  }
  const signed = hash | 0;
  return signed === 0 ? 1 : signed;
}

export function reminderOccurrences(reminder: ReminderRecord | null | undefined, now: number): ScheduledAlarm[] {
  if (!reminder || reminder.finished) return [];
  const rule = reminder.recurrence;
  const times: number[] = [];
  let time: unknown = reminder.trigger_at;
  // Past times use up steps too, so a series far behind yields nothing until it catches up.
  for (let steps = 0; typeof time === 'number' && Number.isFinite(time) && time < now + ALARM_HORIZON_MS && steps < MAX_OCCURRENCE_STEPS; steps++) {
    const current: number = time;
    if (current > now) times.push(current);
    if (!rule) break;
    const next = nextOccurrence(current, rule);
    if (next === null || !(next > current)) break;
    time = next;
  }
  const alarms: ScheduledAlarm[] = [];
  const advance = honouredAdvanceDays(reminder);
  times.forEach((at, n) => {
    alarms.push({ id: fnv1aId(`${reminder.id}#${n}:0`), at, body: reminder.content });
    for (const k of advance) {
      const early = at - k * DAY_MS;
      if (early > now) {
        alarms.push({ id: fnv1aId(`${reminder.id}#${n}:${k}`), at: early, body: advanceNoticeText(k, reminder.content) });
      }
    }
  });
  return alarms;
}

/** Sends the complete schedule of all reminders; without notification permission nothing. */
export async function pushReminderSchedule(reminders: readonly ReminderRecord[]): Promise<void> {
  try {
    if (!(await ensureShellNotificationPermission())) return;
    const now = Date.now();
    const entries = reminders.flatMap((r) => reminderOccurrences(r, now));
    const payload: ReminderSchedulePayload = { entries };
    await invoke('sync_reminders', { payload: JSON.stringify(payload) });
  } catch {
    // The next change of the list sends the whole schedule again.
  }
}

let pushTimer: ReturnType<typeof setTimeout> | null = null;
let latest: readonly ReminderRecord[] = [];

/** Mobile host only: pushes the latest list 2 s after the last call of a burst. */
export function scheduleReminderSync(reminders: readonly ReminderRecord[]): void {
  if (getPlatform() !== 'android') return;
  latest = reminders;
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = setTimeout(() => {
    pushTimer = null;
    void pushReminderSchedule(latest);
  }, ALARM_PUSH_DEBOUNCE_MS);
}
