import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type Route } from '../../core/api/testTransport';
import { testAnniversary, testReminder, testTask } from '../../core/testing/records';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import { SearchDialog } from './SearchDialog';
import { SearchPage } from './SearchPage';

type Answer = Awaited<ReturnType<Route>>;

function serve(route: Route) {
  const transport = fakeTransport(route);
  apiClient.defaults.adapter = transport.adapter;
  return transport.seen;
}

/** A server whose replies the test hands out one by one, in any order. */
function heldServer() {
  const replies: Array<(answer: Answer) => void> = [];
  const seen = serve(() => new Promise<Answer>((resolve) => replies.push(resolve)));
  return { seen, replies };
}

const found = (data: Partial<Record<'tasks' | 'reminders' | 'anniversaries', unknown[]>>): Answer => ({
  status: 200,
  data: { data: { tasks: [], reminders: [], anniversaries: [], ...data }, message: 'ok' },
});

/** Lets the client's promise chain run to its end (it runs on microtasks and real macrotasks). */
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

const field = () => screen.getByRole('searchbox', { name: '搜索' }) as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const status = () => screen.getByRole('status');

function openDialog() {
  const onClose = vi.fn();
  const view = render(<SearchDialog onClose={onClose} />);
  return { onClose, ...view };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  delete apiClient.defaults.adapter;
});

describe('search requests', () => {
  it('sends only the query that stayed unchanged for 300 ms, trimmed, with limit 50', async () => {
    const { seen } = heldServer();
    openDialog();
    type('会');
    await wait(200);
    type('  会议 ');
    await wait(299);
    expect(seen).toHaveLength(0);
    await wait(1);
    expect(seen.map((r) => [r.method, r.url, r.params])).toEqual([['GET', '/search', { q: '会议', limit: 50 }]]);
    expect(status()).toHaveTextContent('搜索中…');
  });

  it('sends nothing for blanks, nor after the screen is left', async () => {
    const { seen } = heldServer();
    const { unmount } = openDialog();
    type('   ');
    await wait(300);
    expect(seen).toHaveLength(0);
    expect(screen.getByText('输入关键词开始搜索')).toBeInTheDocument();
    expect(screen.getByText('支持任务内容、提醒与倒数日标题')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '清除' })).toBeNull();
    type('会议');
    unmount();
    await wait(300);
    expect(seen).toHaveLength(0);
  });

  it('drops the reply to an older query, even when it comes first', async () => {
    const { seen, replies } = heldServer();
    openDialog();
    type('旧');
    await wait(300);
    type('新');
    await wait(300);
    expect(seen.map((r) => r.params?.q)).toEqual(['旧', '新']);
    replies[0](found({ tasks: [testTask('t-old', { content: '旧的任务' })] }));
    await settle();
    expect(screen.queryByText('旧的任务')).toBeNull();
    expect(status()).toHaveTextContent('搜索中…');
    replies[1](found({ tasks: [testTask('t-new', { content: '新的任务' })] }));
    await settle();
    expect(screen.getByText('新的任务')).toBeInTheDocument();
    expect(status()).toHaveTextContent('找到 1 条结果');
  });

  it.each<[string, Answer, string]>([
    ['the server cannot be reached', 'network', '无法连接服务器'],
    ['the server gives a reason', { status: 500, data: { message: '搜索暂不可用' } }, '搜索暂不可用'],
    ['the server gives none', { status: 500 }, '请求失败，请重试'],
  ])('when %s, shows the failure beside the earlier rows', async (_case, failure, text) => {
    const { replies } = heldServer();
    openDialog();
    type('会议');
    await wait(300);
    replies[0](found({ tasks: [testTask('t1', { content: '项目会议' })] }));
    await settle();
    type('会议纪要');
    await wait(300);
    replies[1](failure);
    await settle();
    expect(status()).toHaveTextContent(text);
    expect(status()).not.toHaveTextContent('找到');
    expect(screen.getByText('项目会议')).toBeInTheDocument();
    // Emptying the query clears the failure at once.
    fireEvent.click(screen.getByRole('button', { name: '清除' }));
    expect(status()).toHaveTextContent('');
    expect(screen.getByText('输入关键词开始搜索')).toBeInTheDocument();
  });
});

describe('search results', () => {
  it('shows each kind in the order received, three tags at most, completion and times', async () => {
    const { replies } = heldServer();
    openDialog();
    type('会');
    await wait(300);
    replies[0](
      found({
        tasks: [
          testTask('t1', { content: '周会', date: '2026-01-05', completed: true, tags: ['a', 'b', 'c', 'd', 'e'] }),
          testTask('t2', { content: '会议室预订', date: '2026-01-06', tags: [] }),
        ],
        reminders: [testReminder('r1', { content: '开会提醒', trigger_at: new Date(2026, 0, 5, 8, 30, 0).getTime() })],
        anniversaries: [testAnniversary('a1', { title: '年会', target_date: '2026-02-01' })],
      }),
    );
    await settle();
    expect(status()).toHaveTextContent('找到 4 条结果');
    const tasks = within(screen.getByRole('region', { name: '任务' }));
    expect(tasks.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '周会#a#b#c2026-01-05 · 已完成',
      '会议室预订2026-01-06',
    ]);
    expect(within(screen.getByRole('region', { name: '提醒' })).getByRole('listitem')).toHaveTextContent('开会提醒2026/1/5 08:30:00');
    expect(within(screen.getByRole('region', { name: '倒数日' })).getByRole('listitem')).toHaveTextContent('年会2026-02-01');
  });

  it('shows 找到 0 条结果 and the three empty texts for a reply with nothing', async () => {
    serve(() => found({}));
    openDialog();
    type('无此词');
    await wait(300);
    await settle();
    expect(status()).toHaveTextContent('找到 0 条结果');
    for (const empty of ['没有匹配的任务', '没有匹配的提醒', '没有匹配的倒数日']) expect(screen.getByText(empty)).toBeInTheDocument();
  });

  it('cuts longer input to 100 characters', () => {
    serve(() => found({}));
    openDialog();
    type('长'.repeat(120));
    expect(field().value).toBe('长'.repeat(100));
  });
});

describe('search dialog', () => {
  it('closes from the backdrop and its close button, not from a click inside', () => {
    const { onClose } = openDialog();
    fireEvent.click(screen.getByRole('dialog', { name: '全局搜索' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('[data-dialog-backdrop]')!);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('leaves Escape to the input method while it composes, then closes on Escape in the field', () => {
    const { onClose } = openDialog();
    expect(field()).toHaveFocus();
    fireEvent.keyDown(field(), { key: 'Escape', isComposing: true });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('lets one Escape close only a confirmation lying over it', () => {
    const onClose = vi.fn();
    const onCancel = vi.fn();
    render(
      <>
        <SearchDialog onClose={onClose} />
        <ConfirmDialog open message="确定？" onConfirm={() => undefined} onCancel={onCancel} />
      </>,
    );
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('search page', () => {
  it('starts empty with the placeholder and a way back to the calendar', () => {
    render(
      <MemoryRouter initialEntries={['/search']}>
        <SearchPage />
      </MemoryRouter>,
    );
    expect(screen.getByRole('link', { name: '返回日历' })).toHaveAttribute('href', '/');
    expect(field().value).toBe('');
    expect(screen.getByText('输入关键词开始搜索').closest('.card')).not.toBeNull();
  });
});
