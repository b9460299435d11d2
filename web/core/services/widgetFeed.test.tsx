import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useTaskStore } from '../stores/taskStore';
import { useWorkspaceStore } from '../stores/workspaceStore';
import { AndroidWidgetFeed } from './AndroidWidgetFeed';
import { enterHost, leaveHost } from './testing';
import { buildWidgetPayload, WIDGET_REFRESH_MS } from './widgetFeed';
import { testAnniversary, testTask } from '../testing/records';

const TODAY = '2026-03-02'; // a Monday

describe('buildWidgetPayload', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(`${TODAY}T10:00:00`));
    useWorkspaceStore.setState({ currentId: 'all' });
  });
  afterEach(() => {
    vi.useRealTimers();
    useTaskStore.getState().reset();
    useAnniversaryStore.getState().reset();
  });

  it('shows the first four of today’s sorted tasks and counts the rest, finished series left out', () => {
    useTaskStore.setState({
      tasksByDate: {
        [TODAY]: [
          testTask('a', { date: TODAY, content: '晚饭', time: '18:00' }),
          testTask('b', { date: TODAY, content: '早会', time: '09:00', completed: true }),
          testTask('c', { date: TODAY, content: '全天', completed: true }),
          testTask('d', { date: TODAY, content: '已结束', finished: true }),
          testTask('e', { date: TODAY, content: '午饭', time: '12:00' }),
          testTask('f', { date: TODAY, content: '夜跑', time: '21:00' }),
          testTask('g', { date: TODAY, content: '已删除', deleted_at: 3 }),
        ],
      },
    });
    const payload = buildWidgetPayload();
    expect(Object.keys(payload)).toEqual(['date', 'date_label', 'tasks', 'done', 'total', 'countdown', 'updated_at']);
    expect(payload).toMatchObject({
      date: TODAY,
      date_label: '3月2日 · 周一',
      tasks: [
        { content: '全天', completed: true },
        { content: '早会', completed: true },
        { content: '午饭', completed: false },
        { content: '晚饭', completed: false },
      ],
      done: 2,
      total: 5,
      countdown: null,
      updated_at: Date.now(),
    });
    expect(Object.keys(payload.tasks[0])).toEqual(['content', 'completed']);
  });

  it('names the nearest countdown, a hit today first, never a count-up or another workspace', () => {
    useAnniversaryStore.setState({
      anniversaries: [
        testAnniversary('x', { title: '下周', target_date: '2020-03-09' }),
        testAnniversary('y', { title: '计时', target_date: '2026-03-01', rules: ['countup'] }),
        testAnniversary('z', { title: '今天', target_date: '2019-03-02' }),
        testAnniversary('w', { title: '也是今天', target_date: '2018-03-02' }),
        testAnniversary('v', { title: '别处', target_date: '2017-03-02', sub_account_id: 'ws-2' }),
      ],
    });
    useWorkspaceStore.setState({ currentId: 'all' });
    expect(buildWidgetPayload().countdown).toEqual({ title: '今天', days: 0, date: TODAY });
    useWorkspaceStore.setState({ currentId: 'ws-2' });
    expect(buildWidgetPayload().countdown).toEqual({ title: '别处', days: 0, date: TODAY });
  });
});

describe('AndroidWidgetFeed', () => {
  const invoke = vi.fn(async () => null);

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(`${TODAY}T10:00:00`));
    useWorkspaceStore.setState({ currentId: 'all' });
    invoke.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
    leaveHost();
  });

  function editTasks(times: number): void {
    for (let i = 0; i < times; i++) {
      act(() => useTaskStore.setState({ tasksByDate: { [TODAY]: [testTask(`t${i}`, { date: TODAY })] } }));
      vi.advanceTimersByTime(90);
    }
  }

  it('sends one update a second after the last of a burst of changes, and on the 5-minute beat', () => {
    enterHost('android', invoke);
    render(<AndroidWidgetFeed />);
    vi.advanceTimersByTime(1_000);
    expect(invoke).not.toHaveBeenCalled();
    editTasks(10);
    vi.advanceTimersByTime(999 - 90);
    expect(invoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, args] = invoke.mock.calls[0] as unknown as [string, { payload: string }];
    expect(cmd).toBe('update_widget');
    expect(JSON.parse(args.payload)).toMatchObject({ date: TODAY, total: 1, tasks: [{ content: 't9' }] });

    vi.advanceTimersByTime(WIDGET_REFRESH_MS);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it.each(['desktop', 'web'] as const)('never sends update_widget on %s', (kind) => {
    if (kind === 'desktop') enterHost('desktop', invoke);
    render(<AndroidWidgetFeed />);
    editTasks(3);
    act(() => useAnniversaryStore.setState({ anniversaries: [] }));
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(2 * WIDGET_REFRESH_MS);
    expect(invoke).not.toHaveBeenCalled();
  });
});
