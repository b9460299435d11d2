import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type Route, type SeenRequest } from '../../core/api/testTransport';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import { useSyncStore } from '../../core/stores/syncStore';
import { testNote, testTask } from '../../core/testing/records';
import { HistoryDialog } from './HistoryDialog';
import { historyItemSummary, recordSummary, relativeTime } from './historyText';

const originalAdapter = apiClient.defaults.adapter;
const originalSync = useSyncStore.getState();
let seen: SeenRequest[];
function serve(route: Route) {
  const transport = fakeTransport(route);
  seen = transport.seen;
  apiClient.defaults.adapter = transport.adapter;
}
const restoreFromSnapshot = vi.fn(async () => {});
const applyRestoredFromServer = vi.fn(async () => {});

beforeEach(async () => {
  await resetLocalDatabase();
  restoreFromSnapshot.mockClear();
  applyRestoredFromServer.mockClear();
  useSyncStore.setState({ restoreFromSnapshot, applyRestoredFromServer });
  serve(() => ({ status: 200, data: { data: { items: [] } } }));
});
afterEach(() => {
  apiClient.defaults.adapter = originalAdapter;
  useSyncStore.setState(originalSync, true);
});

const cards = () => [...document.querySelectorAll<HTMLElement>('[data-history-entry]')];
const loaded = () => waitFor(() => expect(document.querySelector('[data-history-placeholder]')).toBeNull(), { timeout: 10_000 });

/** Two versions of task a (one snapshot), then its deletion (a snapshot marked as one), and a note edit. */
async function seedSnapshots() {
  const repo = getRepository();
  await repo.putTask(testTask('a', { content: '买菜', updated_at: 1 }));
  await repo.putTask(testTask('a', { content: '买菜和水果', updated_at: 2 }));
  await repo.putTask(testTask('a', { content: '买菜和水果', updated_at: 3, deleted_at: 3 }));
  await repo.putNote(testNote('n', { title: '', content: 'x', updated_at: 1 }));
  await repo.putNote(testNote('n', { title: '周报', content: 'y', updated_at: 2 }));
}

describe('history texts', () => {
  const now = Date.UTC(2025, 2, 20, 12);
  it.each([
    [59_000, '刚刚'], [60_000, '1 分钟前'], [59 * 60_000, '59 分钟前'], [3_600_000, '1 小时前'],
    [23 * 3_600_000, '23 小时前'], [86_400_000, '1 天前'], [6 * 86_400_000, '6 天前'], [-5_000, '刚刚'],
  ])('an age of %d ms reads %s', (age, text) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });

  it('seven days or more give the short zh-CN date', () => {
    const time = new Date(2025, 2, 7, 9).getTime();
    expect(relativeTime(time, time + 7 * 86_400_000)).toBe('2025/3/7');
  });

  it.each([
    ['task', { content: '开会', date: '2025-03-10' }, '开会 · 2025-03-10'],
    ['note', { title: '' }, '(未命名笔记)'],
    ['class', {}, '(未命名课程)'],
    ['focus', { date: '2025-03-10' }, '专注记录 · 2025-03-10'],
    ['mystery', { content: '未知' }, '未知'],
  ])('%s summary', (entity, record, text) => {
    expect(recordSummary(entity, record)).toBe(text);
  });

  it.each(['{oops', 'null', '3'])('a server snapshot %s reads "(无法解析的历史快照)"', (snapshot) => {
    expect(historyItemSummary({ entity: 'task', snapshot })).toBe('(无法解析的历史快照)');
  });
});

describe('HistoryDialog, local tab', () => {
  it('lists the snapshots newest first, marked 已删除 or 修改前, or says there are none', async () => {
    const { unmount } = render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    expect(screen.getByText('还没有历史记录')).toBeInTheDocument();
    unmount();

    await seedSnapshots();
    render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    expect(cards().map((c) => c.textContent?.split('恢复')[0])).toEqual([
      '📝(未命名笔记)修改前笔记 · 刚刚清除',
      '✅买菜和水果 · 2025-03-10已删除任务 · 刚刚清除',
      '✅买菜 · 2025-03-10修改前任务 · 刚刚清除',
    ]);
    expect(screen.getByText(/其他账号在本机登录时会清空/)).toBeInTheDocument();
  });

  it('with a filter lists only that record', async () => {
    await seedSnapshots();
    render(<HistoryDialog filter={{ entity: 'note', recordId: 'n' }} onClose={() => {}} />);
    await loaded();
    expect(cards()).toHaveLength(1);
  });

  it('restores after confirmation, through the sync store, and loads the list again', async () => {
    await seedSnapshots();
    render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    const card = cards()[2];
    fireEvent.click(within(card).getByRole('button', { name: '恢复' }));
    fireEvent.click(within(card).getByRole('button', { name: '取消' }));
    fireEvent.click(within(card).getByRole('button', { name: '恢复' }));
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: '确认恢复' })));
    await loaded();
    expect(restoreFromSnapshot).toHaveBeenCalledWith('task', expect.objectContaining({ id: 'a', content: '买菜' }));
    expect(screen.queryByRole('button', { name: '确认恢复' })).toBeNull();
  });

  it('a snapshot gone since the list was read keeps the confirmation and says so; 清除 needs no confirmation', async () => {
    await seedSnapshots();
    render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    const [first, second] = cards();
    const key = first.dataset.historyEntry!;
    await getRepository().deleteSnapshot(Number(key));
    fireEvent.click(within(first).getByRole('button', { name: '恢复' }));
    await act(async () => fireEvent.click(within(first).getByRole('button', { name: '确认恢复' })));
    expect(screen.getByText('快照不存在或已被清理')).toBeInTheDocument();
    expect(within(first).getByRole('button', { name: '确认恢复' })).toBeInTheDocument();
    await act(async () => fireEvent.click(within(second).getByRole('button', { name: '清除' })));
    await loaded();
    expect(await getRepository().listSnapshots()).toHaveLength(1);
    expect(screen.queryByText('快照不存在或已被清理')).toBeNull();
  });

  it('caps the fade-in delay of late cards at half a second', async () => {
    const repo = getRepository();
    for (let i = 0; i < 13; i++) await repo.putTask(testTask('a', { content: `v${i}`, updated_at: i + 1 }));
    render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    const delays = cards().map((c) => c.style.animationDelay);
    expect(delays.slice(0, 3)).toEqual(['0s', '0.05s', '0.1s']);
    expect(delays.at(-1)).toBe('0.5s');
  });
});

describe('HistoryDialog, cloud tab', () => {
  const items = [
    { id: 'h1', entity: 'anniversary', action: 'update', created_at: Date.now() - 120_000, snapshot: JSON.stringify({ title: '生日' }) },
    { id: 'h2', entity: 'task', action: 'delete', created_at: Date.now(), snapshot: 'not json' },
  ];

  it('asks with the filter, lists the items as they come and restores one through the server', async () => {
    serve((req) => {
      if (req.method === 'GET') return { status: 200, data: { data: { items } } };
      return { status: 200, data: { data: { entity: 'task', record: testTask('t', { updated_at: 9 }) } } };
    });
    render(<HistoryDialog filter={{ entity: 'anniversary', recordId: 'ann-1' }} onClose={() => {}} />);
    await loaded();
    fireEvent.click(screen.getByRole('tab', { name: '云端历史' }));
    await loaded();
    expect(seen.at(-1)).toMatchObject({ method: 'GET', url: '/history', params: { entity: 'anniversary', entity_id: 'ann-1' } });
    expect(cards().map((c) => c.textContent?.split('恢复')[0])).toEqual(['🎂生日修改前倒数日 · 2 分钟前', '✅(无法解析的历史快照)已删除任务 · 刚刚']);
    const card = cards()[1];
    fireEvent.click(within(card).getByRole('button', { name: '恢复' }));
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: '确认恢复' })));
    expect(seen.some((r) => r.method === 'POST' && r.url === '/history/h2/restore')).toBe(true);
    expect(applyRestoredFromServer).toHaveBeenCalledWith('task', testTask('t', { updated_at: 9 }));
  });

  it('a failed list keeps the tab empty with its error; a failed restore shows the server message', async () => {
    serve(() => ({ status: 500, data: { message: '服务器错误' } }));
    render(<HistoryDialog onClose={() => {}} />);
    await loaded();
    fireEvent.click(screen.getByRole('tab', { name: '云端历史' }));
    await loaded();
    expect(screen.getByText('读取云端历史失败')).toBeInTheDocument();
    expect(seen.at(-1)?.params ?? {}).toEqual({});

    serve((req) => (req.method === 'GET' ? { status: 200, data: { data: { items } } } : { status: 404, data: { message: '历史记录不存在' } }));
    fireEvent.click(screen.getByRole('tab', { name: '本机快照' }));
    await loaded();
    fireEvent.click(screen.getByRole('tab', { name: '云端历史' }));
    await loaded();
    const card = cards()[0];
    fireEvent.click(within(card).getByRole('button', { name: '恢复' }));
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: '确认恢复' })));
    expect(screen.getByText('历史记录不存在')).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: '确认恢复' })).toBeInTheDocument();
  });
});
