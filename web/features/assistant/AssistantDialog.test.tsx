import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type Route } from '../../core/api/testTransport';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAuthStore } from '../../core/stores/authStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { AssistantDialog } from './AssistantDialog';
import { AI_TIMEOUT_MS } from './assistantApi';

const realTaskActions = { ...useTaskStore.getState() };

const proposals = [
  { content: '开会', date: '2025-03-11', time: '15:00', priority: 'high', tags: ['工作'] },
  { content: '交报告', date: '2025-03-14' },
  { content: '买菜', date: '2025-03-12', priority: 'someday' },
];

function serve(route: Route) {
  const transport = fakeTransport(route);
  apiClient.defaults.adapter = transport.adapter;
  return transport.seen;
}

const parseReply = (tasks: unknown[] = proposals, quota: number | null = 9) => ({
  status: 200,
  data: { data: quota === null ? { tasks } : { tasks, quota_remaining: quota }, message: 'ok' },
});

/** Lets the requests and the local database finish (both run on real macrotasks). */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 200; i++) await new Promise((r) => setImmediate(r));
  });
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const input = () => screen.getByRole('textbox', { name: 'AI 解析输入' });
const dateFields = () => screen.getAllByLabelText('任务日期') as HTMLInputElement[];
const held = () =>
  Object.values(useTaskStore.getState().tasksByDate)
    .flat()
    .map((t) => [t.date, t.content, t.time, t.priority, t.tags]);

async function parseWith(text = '明天下午3点开会，周五之前交报告') {
  fireEvent.change(input(), { target: { value: `  ${text} ` } });
  fireEvent.click(button('解析任务'));
  await settle();
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date(2025, 2, 10, 9, 0, 0));
  await resetLocalDatabase();
  useAuthStore.setState({ userId: 'u1', accessToken: 'tok' });
  useTaskStore.setState({ ...realTaskActions, tasksByDate: {}, loadedMonths: new Set() });
  render(<AssistantDialog onClose={() => undefined} />);
});

afterEach(() => {
  delete apiClient.defaults.adapter;
  vi.useRealTimers();
});

describe('parsing', () => {
  it('sends the trimmed text with the long time-out and lists the proposals', async () => {
    const seen = serve(() => parseReply());
    await parseWith();
    expect(seen).toMatchObject([
      { method: 'POST', url: '/ai/parse', body: { text: '明天下午3点开会，周五之前交报告' }, timeout: AI_TIMEOUT_MS },
    ]);
    expect(screen.getByText('解析出 3 个任务（已选 3），确认后创建：')).toBeInTheDocument();
    expect(dateFields().map((f) => f.value)).toEqual(['2025-03-11', '2025-03-14', '2025-03-12']);
    expect(screen.getByText('高')).toBeInTheDocument();
    expect(screen.getByText('低')).toBeInTheDocument();
    expect(screen.getByText('#工作')).toBeInTheDocument();
    expect(screen.getByText('本月剩余 9 次')).toBeInTheDocument();
    expect(input()).toHaveValue('  明天下午3点开会，周五之前交报告 ');
  });

  it('marks a priority it does not know as 低, names of every object\'s own methods included', async () => {
    const odd = ['__proto__', 'constructor', 'toString'].map((priority, i) => ({ content: `任务${i}`, date: '2025-03-11', priority }));
    serve(() => parseReply(odd));
    await parseWith();
    expect(screen.getAllByText('低')).toHaveLength(3);
    expect(document.querySelector('.badge')?.className).not.toMatch(/function|object/i);
  });

  it('an empty reply says so and still updates the quota line', async () => {
    serve(() => parseReply([], 0));
    await parseWith();
    expect(screen.getByText('没有解析出任务，换个说法试试')).toBeInTheDocument();
    expect(screen.queryByText(/^解析出/)).toBeNull();
    expect(screen.getByText('本月剩余 0 次')).toBeInTheDocument();
  });

  it.each([
    ['429 with a message', { status: 429, data: { message: '本月 AI 次数已用完' } }, '本月 AI 次数已用完'],
    ['429 without a message', { status: 429, data: { message: '' } }, '请求过于频繁或本月次数已用完'],
    ['502 without a message', { status: 502, data: {} }, 'AI 生成失败，请稍后再试'],
    ['502 with a message', { status: 502, data: { message: '模型超时' } }, '模型超时'],
    ['503 with a message', { status: 503, data: { message: 'AI 服务未配置' } }, 'AI 服务未配置，请联系管理员'],
    ['500 with a message', { status: 500, data: { message: '服务器出错' } }, '服务器出错'],
    ['no reply', 'network', '无法连接服务器'],
    ['a reply without tasks', { status: 200, data: { data: { quota_remaining: 3 } } }, '请求失败，请重试'],
    ['a reply without data', { status: 200, data: { message: 'ok' } }, '请求失败，请重试'],
  ] as const)('%s shows %j', async (_case, answer, text) => {
    serve(() => answer as ReturnType<Route>);
    await parseWith();
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(screen.queryByText(/^解析出/)).toBeNull();
    expect(screen.queryByText(/本月剩余/)).toBeNull();
  });

  it('a later reply without a quota hides the line; a failure keeps it', async () => {
    let answer: ReturnType<Route> = parseReply(proposals, 5);
    serve(() => answer);
    await parseWith();
    expect(screen.getByText('本月剩余 5 次')).toBeInTheDocument();
    answer = { status: 429, data: {} };
    await parseWith();
    expect(screen.getByText('本月剩余 5 次')).toBeInTheDocument();
    answer = parseReply(proposals, null);
    await parseWith();
    expect(screen.queryByText(/本月剩余/)).toBeNull();
  });
});

describe('creating', () => {
  it('re-dating row 2 then unticking row 1 creates row 2 on its new day, then clears the list', async () => {
    serve(() => parseReply());
    await parseWith();
    fireEvent.change(dateFields()[1], { target: { value: '2025-03-20' } });
    fireEvent.click(screen.getByRole('checkbox', { name: '保留任务 开会' }));
    expect(dateFields()[0]).toBeDisabled();
    expect(screen.getByText('解析出 3 个任务（已选 2），确认后创建：')).toBeInTheDocument();
    fireEvent.click(button('创建 2 个任务'));
    await settle();
    expect(held()).toEqual([
      ['2025-03-20', '交报告', '', '', []],
      ['2025-03-12', '买菜', '', 'someday', []],
    ]);
    expect(screen.getByText('已创建 2 个任务，可在日历中查看。')).toBeInTheDocument();
    expect(screen.queryByText(/^解析出/)).toBeNull();
    expect(input()).toHaveValue('');
  });

  it('unticking every row disables creation', async () => {
    serve(() => parseReply());
    await parseWith();
    for (const name of ['开会', '交报告', '买菜']) fireEvent.click(screen.getByRole('checkbox', { name: `保留任务 ${name}` }));
    expect(button('创建 0 个任务')).toBeDisabled();
    expect(screen.getByText('解析出 3 个任务（已选 0），确认后创建：')).toBeInTheDocument();
  });

  it('an emptied date keeps creation off and marks the field until the row is dated or unticked', async () => {
    serve(() => parseReply());
    await parseWith();
    fireEvent.change(dateFields()[2], { target: { value: '' } });
    expect(button('创建 3 个任务')).toBeDisabled();
    expect(dateFields()[2]).toHaveAttribute('aria-invalid', 'true');
    fireEvent.click(screen.getByRole('checkbox', { name: '保留任务 买菜' }));
    expect(button('创建 2 个任务')).toBeEnabled();
    fireEvent.click(screen.getByRole('checkbox', { name: '保留任务 买菜' }));
    fireEvent.change(dateFields()[2], { target: { value: '2025-03-13' } });
    expect(button('创建 3 个任务')).toBeEnabled();
    expect(dateFields()[2]).not.toHaveAttribute('aria-invalid');
  });

  it('a failure at row 2 of 3 keeps row 1, skips row 3 and leaves the list for another try', async () => {
    serve(() => parseReply());
    await parseWith();
    fireEvent.change(dateFields()[0], { target: { value: '2025-03-18' } });
    let calls = 0;
    useTaskStore.setState({
      createTask: (...args) => (++calls === 2 ? Promise.reject(new Error('disk full')) : realTaskActions.createTask(...args)),
    });
    fireEvent.click(button('创建 3 个任务'));
    await settle();
    expect(held().map(([date, content]) => [date, content])).toEqual([['2025-03-18', '开会']]);
    expect(screen.getByRole('alert')).toHaveTextContent('创建失败，请重试');
    expect(dateFields()[0]).toHaveValue('2025-03-18');
    expect(button('创建 3 个任务')).toBeEnabled();
    expect(calls).toBe(2);
  });
});

describe('weekly summary', () => {
  it('shows the summary as text, switches its button label and keeps the parse tab as it was', async () => {
    const seen = serve((req) =>
      req.url === '/ai/weekly-summary'
        ? { status: 200, data: { data: { summary: '# 本周回顾\n- 完成 3 项\n<b>粗体</b>', quota_remaining: 7 } } }
        : parseReply(),
    );
    await parseWith();
    fireEvent.click(screen.getByRole('tab', { name: '每周总结' }));
    fireEvent.click(button('生成本周总结'));
    await settle();
    expect(seen[1]).toMatchObject({ url: '/ai/weekly-summary', body: {}, timeout: AI_TIMEOUT_MS });
    expect(screen.getByRole('heading', { name: '本周回顾' })).toBeInTheDocument();
    expect(screen.getByText('<b>粗体</b>')).toBeInTheDocument();
    expect(screen.getByText('本月剩余 7 次')).toBeInTheDocument();
    expect(button('重新生成')).toBeEnabled();
    fireEvent.click(screen.getByRole('tab', { name: '批量建任务' }));
    expect(screen.getByText('解析出 3 个任务（已选 3），确认后创建：')).toBeInTheDocument();
  });

  it('a reply without a summary shows neither box nor error', async () => {
    serve(() => ({ status: 200, data: { data: { quota_remaining: 2 } } }));
    fireEvent.click(screen.getByRole('tab', { name: '每周总结' }));
    fireEvent.click(button('生成本周总结'));
    await settle();
    expect(document.querySelector('[data-summary-text]')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('while a request runs, every action is off and both buttons say what runs', async () => {
    let release: (v: ReturnType<Route>) => void = () => undefined;
    serve(() => new Promise((r) => (release = r)));
    fireEvent.click(screen.getByRole('tab', { name: '每周总结' }));
    fireEvent.click(button('生成本周总结'));
    await settle();
    expect(button('生成中…')).toBeDisabled();
    fireEvent.click(screen.getByRole('tab', { name: '批量建任务' }));
    fireEvent.change(input(), { target: { value: '开会' } });
    expect(button('解析中…')).toBeDisabled();
    release({ status: 200, data: { data: { summary: '好' } } });
    await settle();
    expect(button('解析任务')).toBeEnabled();
  });
});
