import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type Route } from '../../core/api/testTransport';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useUiStore, type CalView } from '../../core/stores/uiStore';
import { testAnniversary, testReminder, testTask } from '../../core/testing/records';
import { useEscapeLayer } from '../ui/escapeLayers';
import { CommandPaletteHost } from './CommandPaletteHost';

type Answer = Awaited<ReturnType<Route>>;

const initial = { display: useDisplaySettingsStore.getState(), ui: useUiStore.getState() };

function serve(route: Route) {
  const transport = fakeTransport(route);
  apiClient.defaults.adapter = transport.adapter;
  return transport.seen;
}

/** A server whose replies the test hands out one by one. */
function heldServer() {
  const replies: Array<(answer: Answer) => void> = [];
  const seen = serve(() => new Promise<Answer>((resolve) => replies.push(resolve)));
  return { seen, replies };
}

const found = (data: Partial<Record<'tasks' | 'reminders' | 'anniversaries', unknown[]>>): Answer => ({
  status: 200,
  data: { data: { tasks: [], reminders: [], anniversaries: [], ...data }, message: 'ok' },
});

async function settle() {
  await act(async () => {
    for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r));
  });
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderHost(path = '/stats', open = true) {
  act(() => useUiStore.setState({ commandOpen: open }));
  return render(
    <MemoryRouter initialEntries={[path]}>
      <CommandPaletteHost />
      <Where />
    </MemoryRouter>,
  );
}

const NINE = ['新建任务（今天）', '新建倒数日', '切换周视图 / 月视图', '切换年视图', '切换四象限视图', 'AI 助手', '跳转到日历', '跳转到倒数日', '跳转到统计'];

const palette = () => screen.queryByRole('dialog', { name: '命令面板' });
const field = () => screen.getByRole('textbox', { name: '命令或关键词' }) as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(field(), { key, ...init });
const rowLabels = () => screen.getAllByRole('option').map((o) => o.querySelector('.truncate')?.textContent);
const groupLabels = (name: string) =>
  within(screen.getByRole('group', { name })).getAllByRole('option').map((o) => o.querySelector('.truncate')?.textContent);
const selectedLabel = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.querySelector('.truncate')?.textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  useDisplaySettingsStore.setState({ showNotes: false, showTimetable: false, showHabits: false });
});

afterEach(() => {
  vi.useRealTimers();
  delete apiClient.defaults.adapter;
  useDisplaySettingsStore.setState(initial.display, true);
  useUiStore.setState(initial.ui, true);
});

describe('the command list', () => {
  it('lists the nine commands for an empty field and sends nothing; the modules join when on', async () => {
    const { seen } = heldServer();
    renderHost();
    expect(field()).toHaveFocus();
    expect(rowLabels()).toEqual(NINE);
    act(() => useDisplaySettingsStore.setState({ showNotes: true, showTimetable: true, showHabits: true }));
    expect(rowLabels()).toEqual([...NINE, '跳转到笔记', '跳转到课程表', '打开习惯打卡']);
    type('   ');
    expect(rowLabels()).toHaveLength(12);
    await wait(1000);
    expect(seen).toHaveLength(0);
  });

  it.each([
    ['VIEW', { 操作: ['切换周视图 / 月视图', '切换年视图'] }],
    ['热力', { 操作: ['切换年视图'], 跳转: ['跳转到统计'] }],
    ['周视图 月视图', { 操作: ['切换周视图 / 月视图'] }],
    ['月视图 周视图', {}],
    ['笔记', {}],
  ])('%s matches %o', (query, groups) => {
    serve(() => found({}));
    renderHost();
    type(query);
    for (const name of ['操作', '跳转'] as const) {
      const expected = (groups as Record<string, string[]>)[name];
      if (expected) expect(groupLabels(name)).toEqual(expected);
      else expect(screen.queryByRole('group', { name })).toBeNull();
    }
    if (Object.keys(groups).length === 0) expect(screen.getByText(`没有匹配「${query}」的命令或结果`)).toBeInTheDocument();
  });

  it('moves the selection without wrapping and back to the top on every change of the text', () => {
    renderHost();
    press('ArrowUp');
    expect(selectedLabel()).toBe('新建任务（今天）');
    for (let i = 0; i < 6; i++) press('ArrowDown');
    expect(selectedLabel()).toBe('跳转到日历');
    for (let i = 0; i < 5; i++) press('ArrowDown');
    expect(selectedLabel()).toBe('跳转到统计');
    type(' ');
    expect(selectedLabel()).toBe('新建任务（今天）');
    fireEvent.mouseMove(screen.getAllByRole('option')[3]);
    expect(selectedLabel()).toBe('切换年视图');
  });

  it.each<[string, CalView, CalView]>([
    ['切换周视图 / 月视图', 'month', 'week'],
    ['切换周视图 / 月视图', 'year', 'week'],
    ['切换周视图 / 月视图', 'quadrant', 'week'],
    ['切换周视图 / 月视图', 'week', 'month'],
    ['切换年视图', 'week', 'year'],
    ['切换年视图', 'year', 'month'],
    ['切换四象限视图', 'month', 'quadrant'],
    ['切换四象限视图', 'quadrant', 'month'],
  ])('%s from %s sets %s, on the calendar, and closes', (label, from, to) => {
    useUiStore.setState({ calView: from });
    renderHost('/stats');
    fireEvent.click(screen.getByRole('option', { name: label }));
    expect(useUiStore.getState().calView).toBe(to);
    expect(screen.getByTestId('path')).toHaveTextContent(/^\/$/);
    expect(palette()).toBeNull();
  });

  it.each([
    ['新建任务（今天）', '/', () => expect(useUiStore.getState().cmdTaskDate).toMatch(/^\d{4}-\d{2}-\d{2}$/)],
    ['新建倒数日', '/', () => expect(useUiStore.getState().cmdNewAnn).toBe(true)],
    ['AI 助手', '/', () => expect(useUiStore.getState().aiOpen).toBe(true)],
    ['跳转到倒数日', '/anniversaries', () => {}],
    ['跳转到笔记', '/notes', () => {}],
    ['打开习惯打卡', '/', () => expect(useUiStore.getState().habitOpen).toBe(true)],
  ])('Enter on %s goes to %s and closes', (label, path, check) => {
    useDisplaySettingsStore.setState({ showNotes: true, showHabits: true });
    renderHost('/stats');
    type(label);
    press('Enter');
    expect(screen.getByTestId('path')).toHaveTextContent(new RegExp(`^${path}$`));
    check();
    expect(palette()).toBeNull();
  });
});

describe('server hits', () => {
  const many = {
    tasks: [1, 2, 3, 4, 5].map((i) => testTask(`t${i}`, { content: `会议 ${i}`, date: '2026-12-0' + i, completed: i === 1 })),
    anniversaries: [1, 2, 3, 4, 5].map((i) => testAnniversary(`a${i}`, { title: `会议纪念 ${i}`, target_date: '2027-01-0' + i })),
    reminders: [1, 2, 3, 4].map((i) => testReminder(`r${i}`, { content: `会议提醒 ${i}` })),
  };

  it('shows 4 tasks, 4 countdown days and 3 reminders under the commands, and a task hit opens its day', async () => {
    serve(() => found(many));
    renderHost('/stats');
    type('会议');
    await wait(300);
    await settle();
    const hits = within(screen.getByRole('group', { name: '搜索结果' })).getAllByRole('option');
    expect(hits.map((h) => h.textContent)).toEqual([
      '会议 12026-12-01 · 已完成',
      '会议 22026-12-02',
      '会议 32026-12-03',
      '会议 42026-12-04',
      '会议纪念 12027-01-01',
      '会议纪念 22027-01-02',
      '会议纪念 32027-01-03',
      '会议纪念 42027-01-04',
      '会议提醒 1提醒',
      '会议提醒 2提醒',
      '会议提醒 3提醒',
    ]);
    press('ArrowDown');
    press('Enter');
    expect(useUiStore.getState().cmdTaskDate).toBe('2026-12-02');
    expect(screen.getByTestId('path')).toHaveTextContent(/^\/$/);
  });

  it('keeps the earlier hits while a new query waits, shows a failure below them, and empties at once', async () => {
    const { seen, replies } = heldServer();
    renderHost();
    type('会议');
    await wait(300);
    replies[0](found({ tasks: [many.tasks[1]] }));
    await settle();
    type('会议室');
    await wait(300);
    expect(seen).toHaveLength(2);
    expect(screen.getByRole('group', { name: '搜索结果' })).toHaveTextContent('搜索中');
    expect(groupLabels('搜索结果')).toEqual(['会议 2']);
    replies[1]({ status: 500, data: { message: '服务器出错了' } });
    await settle();
    expect(groupLabels('搜索结果')).toEqual(['会议 2']);
    expect(screen.getByRole('alert')).toHaveTextContent('服务器出错了');
    type('');
    expect(screen.queryByRole('group', { name: '搜索结果' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(rowLabels()).toEqual(NINE);
  });

  it('drops a reply that arrives after the palette closed', async () => {
    const { replies } = heldServer();
    renderHost();
    type('会议');
    await wait(300);
    act(() => useUiStore.getState().closeCommand());
    replies[0](found(many));
    await settle();
    expect(palette()).toBeNull();
  });
});

describe('the shortcut and closing', () => {
  it.each([
    ['Ctrl+K', { key: 'k', ctrlKey: true }],
    ['Ctrl+Shift+K', { key: 'K', ctrlKey: true, shiftKey: true }],
    ['⌘K', { key: 'k', metaKey: true }],
  ])('%s toggles the palette, also from inside its field', (_name, init) => {
    renderHost('/', false);
    expect(palette()).toBeNull();
    fireEvent.keyDown(document.body, init);
    expect(palette()).not.toBeNull();
    fireEvent.keyDown(field(), init);
    expect(palette()).toBeNull();
  });

  it('K alone does nothing', () => {
    renderHost('/', false);
    fireEvent.keyDown(document.body, { key: 'k' });
    expect(palette()).toBeNull();
  });

  it('closes on a click on the overlay, not on one inside the panel', () => {
    renderHost();
    fireEvent.click(field());
    expect(palette()).not.toBeNull();
    fireEvent.click(document.querySelector('[data-palette-backdrop]')!);
    expect(palette()).toBeNull();
  });

  it('one Escape closes the palette and leaves a panel beneath it open', () => {
    const panelEscape = vi.fn();
    function Panel() {
      useEscapeLayer(panelEscape);
      return null;
    }
    render(<Panel />);
    renderHost();
    press('Escape');
    expect(palette()).toBeNull();
    expect(panelEscape).not.toHaveBeenCalled();
  });

  it('leaves Enter, the arrows and Escape to an input method while it composes', () => {
    renderHost('/stats');
    press('ArrowDown', { isComposing: true });
    expect(selectedLabel()).toBe('新建任务（今天）');
    press('Enter', { isComposing: true });
    press('Escape', { isComposing: true });
    expect(palette()).not.toBeNull();
    expect(screen.getByTestId('path')).toHaveTextContent('/stats');
    expect(useUiStore.getState().cmdTaskDate).toBeNull();
  });

  it('cuts the field at 100 characters', () => {
    renderHost();
    type('会'.repeat(120));
    expect(field().value).toHaveLength(100);
  });
});
