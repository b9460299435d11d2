// The focus timer's remote control. The timer runs in the page core; this dialog only shows its
// state and calls its actions, so closing it stops nothing.
import { useEffect, useMemo, useReducer, useState } from 'react';
import {
  ambienceOptions,
  getAmbience,
  getAmbienceAuto,
  getAmbienceVolume,
  playAmbience,
  setAmbience,
  setAmbienceAuto,
  setAmbienceVolume,
  stopAmbience,
  type AmbienceId,
} from '../../core/audio/ambience';
import type { TaskRecord } from '../../core/db/types';
import { formatYmd } from '../../core/domain/dates';
import { formatCountdown, wantedAmbience } from '../../core/services/useFocusTitleTicker';
import { focusSessionCount, useFocusStore } from '../../core/stores/focusStore';
import { usePomodoroStore, type PomodoroConfig } from '../../core/stores/pomodoroStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { cycleRound, litDots, phaseBadges } from './phaseBadges';
import { LengthField } from './LengthField';

/** The clock is redrawn this often, so it never lags the second it shows by much. */
export const CLOCK_REDRAW_MS = 250;
const MAX_TASK_CHOICES = 20;
const NO_TASKS: TaskRecord[] = [];

const LENGTH_FIELDS: ReadonlyArray<{ key: keyof PomodoroConfig; label: string }> = [
  { key: 'focusMin', label: '专注' },
  { key: 'breakMin', label: '小憩' },
  { key: 'longBreakMin', label: '长休息' },
];

function useRedrawEvery(ms: number): void {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const timer = setInterval(redraw, ms);
    return () => clearInterval(timer);
  }, [ms]);
}

export function FocusTimerDialog({ onClose }: { onClose: () => void }) {
  useRedrawEvery(CLOCK_REDRAW_MS);
  const pomodoro = usePomodoroStore();
  const { phase, endsAt, pausedRemaining, focusRound, config, taskContent, taskId } = pomodoro;
  const today = formatYmd(new Date());
  const todayCount = useFocusStore((s) => focusSessionCount(s.byDate, today));
  const todayTasks = useTaskStore((s) => s.tasksByDate[today] ?? NO_TASKS);
  const openTasks = useMemo(() => todayTasks.filter((t) => !t.completed).slice(0, MAX_TASK_CHOICES), [todayTasks]);

  const [chosen, setChosen] = useState<AmbienceId | ''>(getAmbience);
  const [volume, setVolume] = useState(() => Math.round(getAmbienceVolume() * 100));
  const [auto, setAuto] = useState(getAmbienceAuto);

  const running = phase !== 'idle' && endsAt !== null && pausedRemaining === null;
  const lit = litDots(phase, focusRound);

  const start = () => {
    pomodoro.start();
    const id = getAmbience();
    // Started inside the click, which is what lets the browser sound it.
    if (id !== '' && getAmbienceAuto()) playAmbience(id);
  };

  const pause = () => {
    pomodoro.pause();
    stopAmbience();
  };

  const resume = () => {
    pomodoro.resume();
    const id = wantedAmbience();
    if (id !== '') playAmbience(id);
  };

  const pickTask = (value: string) => {
    const task = value === '' ? undefined : openTasks.find((t) => t.id === value);
    pomodoro.setTaskId(task?.id ?? null);
    pomodoro.setTaskContent(task?.content ?? null);
  };

  const pickAmbience = (id: AmbienceId | '') => {
    setChosen(id);
    setAmbience(id);
    const now = usePomodoroStore.getState();
    // Picked during a focus phase, it belongs to that phase even with automatic play off.
    if (now.phase === 'focus') now.setHandAmbience(id);
    if (id === '') stopAmbience();
    else if (now.phase === 'focus' && now.endsAt !== null) playAmbience(id);
  };

  return (
    <DialogFrame title="番茄钟" icon="timer" iconClass="text-brand-600" widthClass="max-w-sm" onClose={onClose}>
      <div className="flex flex-col items-center text-center">
        <div className="flex items-center gap-3">
          <span className={`badge ${phaseBadges[phase].cls}`}>{phaseBadges[phase].label}</span>
          <div className="flex gap-1.5" role="img" aria-label={`本周期第 ${cycleRound(phase, focusRound)} 轮`}>
            {[0, 1, 2, 3].map((i) => (
              <span key={i} data-lit={i < lit} className={`size-2 rounded-full ${i < lit ? 'bg-brand-500' : 'bg-slate-200'}`} />
            ))}
          </div>
        </div>
        <div data-pomodoro-clock="" className="nums mt-3 text-6xl font-bold tracking-tight text-slate-800">
          {formatCountdown(pomodoro.remainingMs())}
        </div>
        <p className="mt-1 text-xs text-slate-500">
          今日已完成 {todayCount} 个番茄{config.focusMin}/{config.breakMin}/{config.longBreakMin} 分钟
        </p>
        {taskContent ? (
          <p className="mt-2 w-full truncate rounded-lg bg-slate-100 px-3 py-1.5 text-sm text-slate-600">
            正在专注：{taskContent}
          </p>
        ) : null}
        <div className="mt-4 flex justify-center gap-2">
          {phase === 'idle' ? (
            <button type="button" className="btn btn-primary px-5 py-2" onClick={start}>
              <Icon name="clock" size={16} />
              开始专注
            </button>
          ) : (
            <>
              {running ? (
                <button type="button" className="btn btn-secondary px-4 py-2" onClick={pause}>
                  暂停
                </button>
              ) : (
                <button type="button" className="btn btn-primary px-4 py-2" onClick={resume}>
                  继续
                </button>
              )}
              <button type="button" className="btn btn-ghost px-4 py-2" onClick={pomodoro.skip}>
                跳过
              </button>
              <button type="button" className="btn btn-ghost px-4 py-2 text-red-600" onClick={pomodoro.reset}>
                重置
              </button>
            </>
          )}
        </div>
        <p className="mt-3 text-xs text-slate-400">关闭面板后计时继续，到点会通知你。</p>
      </div>

      <div className="mt-4 space-y-4 border-t border-slate-100 pt-4 text-sm">
        <label className="block">
          <span className="text-xs text-slate-500">关联任务（可选，专注记录会带上）</span>
          <select
            className="input mt-1 w-full"
            aria-label="关联今日任务"
            value={taskId ?? ''}
            onChange={(e) => pickTask(e.target.value)}
          >
            <option value="">不关联</option>
            {openTasks.map((t) => (
              <option key={t.id} value={t.id}>
                {t.content}
              </option>
            ))}
          </select>
        </label>

        <div>
          <span className="text-xs text-slate-500">白噪音（专注时自动播放）</span>
          <div className="mt-1 flex flex-wrap gap-1.5">
            {[{ id: '' as const, label: '关闭' }, ...ambienceOptions].map((o) => {
              const on = chosen === o.id;
              const fill = o.id === '' ? 'bg-slate-700 text-slate-50' : 'bg-brand-600 text-white';
              return (
                <button
                  key={o.id}
                  type="button"
                  aria-pressed={on}
                  className={`rounded-full px-3 py-1 text-xs transition-colors ${on ? fill : 'bg-slate-100 text-slate-600 hover:bg-slate-200'}`}
                  onClick={() => pickAmbience(o.id)}
                >
                  {o.label}
                </button>
              );
            })}
          </div>
          <div className="mt-2 flex items-center gap-2 text-xs text-slate-500">
            <span className="shrink-0">音量</span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              className="min-w-0 flex-1"
              aria-label="白噪音音量（独立于提醒音效）"
              value={volume}
              onChange={(e) => {
                const value = Number(e.target.value);
                setVolume(value);
                setAmbienceVolume(value / 100);
              }}
            />
            <span className="nums w-7 text-right">{volume}</span>
          </div>
          <label className="mt-2 flex items-center gap-2 text-xs text-slate-600">
            <input
              type="checkbox"
              checked={auto}
              onChange={(e) => {
                setAuto(e.target.checked);
                setAmbienceAuto(e.target.checked);
              }}
            />
            专注开始自动播放
          </label>
        </div>

        <div>
          <span className="text-xs text-slate-500">时长设置（分钟，下一阶段生效）</span>
          <div className="mt-1 grid grid-cols-3 gap-2">
            {LENGTH_FIELDS.map((f) => (
              <LengthField
                key={f.key}
                label={f.label}
                value={config[f.key]}
                onValid={(minutes) => pomodoro.setConfig({ [f.key]: minutes })}
              />
            ))}
          </div>
        </div>
      </div>
    </DialogFrame>
  );
}
