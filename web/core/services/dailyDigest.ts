// Once a day, after the chosen time, a notice of what today holds.
import { useEffect } from 'react';
import { anniversaryHitTexts } from '../domain/countdown';
import { formatYmd } from '../domain/dates';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useReminderStore } from '../stores/reminderStore';
import { useTaskStore } from '../stores/taskStore';
import { notify } from './notify';

export const DIGEST_LAST_KEY = 'calendar.dailyDigest.last';
export const DIGEST_FIRST_CHECK_MS = 8_000;
export const DIGEST_PERIOD_MS = 60_000;
const DEFAULT_DIGEST_MINUTES = 8 * 60;

/** "HH:MM" as minutes of the day; anything else is 8:00. */
export function minutesOfDay(text: unknown): number {
  if (typeof text !== 'string' || !/^\d{2}:\d{2}$/.test(text)) return DEFAULT_DIGEST_MINUTES;
  return Number(text.slice(0, 2)) * 60 + Number(text.slice(3, 5));
}

function isSet(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** "今日 …" with the non-zero counts of today's open tasks, reminders and countdown hits; null when all are zero. */
export function buildDigestText(now: Date): string | null {
  const today = formatYmd(now);
  const tasks = (useTaskStore.getState().tasksByDate[today] ?? []).filter(
    (t) => !t.completed && !isSet(t.deleted_at),
  ).length;
  const reminders = useReminderStore
    .getState()
    .reminders.filter((r) => !r.finished && formatYmd(new Date(r.trigger_at)) === today).length;
  const countdowns = useAnniversaryStore
    .getState()
    .anniversaries.filter((a) => !isSet(a.deleted_at) && anniversaryHitTexts(a, now).length > 0).length;
  const parts: string[] = [];
  if (tasks > 0) parts.push(`${tasks} 项任务`);
  if (reminders > 0) parts.push(`${reminders} 个提醒`);
  if (countdowns > 0) parts.push(`${countdowns} 个纪念日`);
  return parts.length > 0 ? `今日 ${parts.join(' · ')}` : null;
}

/** One check: gives the digest when the time has come and today has not been handled. */
export function checkDailyDigest(now: Date = new Date()): void {
  const minutes = now.getHours() * 60 + now.getMinutes();
  if (minutes < minutesOfDay(useDisplaySettingsStore.getState().digestTime)) return;
  const today = formatYmd(now);
  let last: string | null;
  try {
    last = window.localStorage.getItem(DIGEST_LAST_KEY);
  } catch {
    // Without a record of the last digest it could come every minute; better none.
    return;
  }
  if (last === today) return;
  let text: string | null = null;
  try {
    text = buildDigestText(now);
  } catch {
    text = null;
  }
  try {
    window.localStorage.setItem(DIGEST_LAST_KEY, today);
  } catch {
    // Dropped like every background storage failure.
  }
  if (text !== null) void notify(text);
}

/** Checks 8 s after enabling, then every minute, while enabled. */
export function useDailyDigest(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let repeat: ReturnType<typeof setInterval> | null = null;
    const first = setTimeout(() => {
      checkDailyDigest();
      repeat = setInterval(() => checkDailyDigest(), DIGEST_PERIOD_MS);
    }, DIGEST_FIRST_CHECK_MS);
    return () => {
      clearTimeout(first);
      if (repeat !== null) clearInterval(repeat);
    };
  }, [enabled]);
}
