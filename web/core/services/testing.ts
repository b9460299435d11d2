// Shared pieces of the background services' tests.
import type { AnniversaryRecord, ReminderRecord, TaskRecord } from '../db/types';

export const MIN = 60_000;
export const DAY = 86_400_000;

export function reminder(patch: Partial<ReminderRecord> & { id: string }): ReminderRecord {
  return {
    user_id: 'user-1',
    content: `提醒 ${patch.id}`,
    trigger_at: 0,
    recurrence: '',
    count: null,
    fired_count: 0,
    finished: false,
    advance_days: [],
    sub_account_id: null,
    created_at: 1,
    updated_at: 1,
    ...patch,
  } as ReminderRecord;
}

/** Makes the page look like it runs inside a host; the user agent decides which one. */
export function enterHost(kind: 'desktop' | 'android', invoke: (cmd: string, args?: unknown) => Promise<unknown>) {
  const callbacks = new Map<number, (message: unknown) => void>();
  let next = 1;
  (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__ = {
    invoke,
    transformCallback(cb: (message: unknown) => void) {
      callbacks.set(next, cb);
      return next++;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };
  const agent = kind === 'android' ? 'Mozilla/5.0 (Linux; Android 14) Merivane' : 'Mozilla/5.0 (X11; Linux x86_64)';
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  return {
    callbacks,
    /** Delivers a host event to every registered callback. */
    emit(event: string) {
      for (const cb of [...callbacks.values()]) cb({ event, id: 1, payload: null });
    },
  };
}

export function leaveHost(): void {
  delete (window as unknown as Record<string, unknown>).__MERIVANE_INTERNALS__;
  Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 (jsdom)', configurable: true });
}

export function task(patch: Partial<TaskRecord> & { id: string; date: string }): TaskRecord {
  return {
    user_id: 'user-1',
    content: `任务 ${patch.id}`,
    completed: false,
    sort_order: 0,
    postpone_count: 0,
    recurrence: '',
    count: null,
    finished: false,
    priority: '',
    time: '',
    subtasks: [],
    tags: [],
    sub_account_id: null,
    created_at: 1,
    updated_at: 1,
    ...patch,
  } as TaskRecord;
}

export function countdown(patch: Partial<AnniversaryRecord> & { id: string; target_date: string }): AnniversaryRecord {
  return {
    user_id: 'user-1',
    title: `纪念日 ${patch.id}`,
    rules: ['yearly'],
    color: '',
    category: 'anniversary',
    calendar: 'solar',
    sub_account_id: null,
    created_at: 1,
    updated_at: 1,
    ...patch,
  } as AnniversaryRecord;
}
