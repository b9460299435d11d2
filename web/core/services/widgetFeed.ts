// Today's view for the mobile host's home-screen widget.
import type { TaskRecord } from '../db/types';
import { buildCountdownInfo } from '../domain/countdown';
import { formatYmd } from '../domain/dates';
import { sortTasks } from '../domain/taskOrder';
import { getPlatform } from '../platform/platform';
import { invoke } from '../shell/invoke';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useTaskStore } from '../stores/taskStore';
import { inWorkspace, useWorkspaceStore } from '../stores/workspaceStore';

export const WIDGET_DEBOUNCE_MS = 1_000;
export const WIDGET_REFRESH_MS = 300_000;
export const WIDGET_TASK_LIMIT = 4;

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

export interface WidgetTask {
  content: string;
  completed: boolean;
}

export interface WidgetCountdown {
  title: string;
  days: number;
  date: string;
}

export interface WidgetPayload {
  date: string;
  date_label: string;
  tasks: WidgetTask[];
  done: number;
  total: number;
  countdown: WidgetCountdown | null;
  updated_at: number;
}

function isSet(value: unknown): boolean {
  return value !== undefined && value !== null;
}

export function buildWidgetPayload(now: Date = new Date()): WidgetPayload {
  const today = formatYmd(now);
  const workspace = useWorkspaceStore.getState().currentId;
  const shown: TaskRecord[] = sortTasks(
    (useTaskStore.getState().tasksByDate[today] ?? []).filter(
      (t) => !isSet(t.deleted_at) && t.finished !== true && inWorkspace(t, workspace),
    ),
  );

  let countdown: WidgetCountdown | null = null;
  for (const a of useAnniversaryStore.getState().anniversaries) {
    if (!inWorkspace(a, workspace)) continue;
    const info = buildCountdownInfo(a, now);
    if (info.mode !== 'countdown' || info.days < 0) continue;
    if (countdown === null || info.days < countdown.days) {
      countdown = { title: a.title, days: info.days, date: info.hitDate };
    }
  }

  return {
    date: today,
    date_label: `${now.getMonth() + 1}月${now.getDate()}日 · ${WEEKDAYS[now.getDay()]}`,
    tasks: shown.slice(0, WIDGET_TASK_LIMIT).map((t) => ({ content: t.content, completed: t.completed })),
    done: shown.filter((t) => t.completed).length,
    total: shown.length,
    countdown,
    updated_at: Date.now(),
  };
}

let pending: ReturnType<typeof setTimeout> | null = null;

/** Mobile host only: one widget update 1 s after the last call of a burst. */
export function scheduleWidgetUpdate(): void {
  if (getPlatform() !== 'android') return;
  if (pending !== null) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = null;
    try {
      const payload = JSON.stringify(buildWidgetPayload());
      invoke('update_widget', { payload }).catch(() => undefined);
    } catch {
      // The next trigger tries again.
    }
  }, WIDGET_DEBOUNCE_MS);
}
