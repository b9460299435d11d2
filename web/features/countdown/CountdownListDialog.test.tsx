import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import { installFakeHost, removeFakeHost } from '../../core/files/testHost';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testAnniversary } from '../../core/testing/records';
import { CountdownListDialog } from './CountdownListDialog';
import { CountdownMeta } from './CountdownMeta';
import { ShareImageDialog } from './ShareImageDialog';

// jsdom has no canvas: the drawing itself is checked in Chromium; here it yields a fixed PNG.
const { png } = vi.hoisted(() => ({ png: 'data:image/png;base64,iVBORw0KGgo=' }));
vi.mock('./shareImage', async (original) => ({
  ...(await original<typeof import('./shareImage')>()),
  renderShareImage: () => png,
}));

const exam = testAnniversary('a1', {
  title: '考试: 期末',
  target_date: '2025-06-20',
  category: 'exam',
  rules: ['yearly'],
});

beforeEach(async () => {
  await resetLocalDatabase();
  useAnniversaryStore.getState().reset();
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeHost();
  useWorkspaceStore.setState({ currentId: 'all' });
});

const click = (name: string | RegExp, scope: HTMLElement = document.body) => fireEvent.click(within(scope).getByRole('button', { name }));
const shareDialog = () => screen.queryByRole('dialog', { name: '分享卡片' });

describe('CountdownMeta', () => {
  it.each([
    ['a solar exam', exam, '考试 · 公历 · 2025-06-20 · 农五月廿五 · 整年'],
    ['a count-up', testAnniversary('b', { rules: ['countup'], target_date: '2025-01-29' }), '生日 · 公历 · 2025-01-29 · 农正月初一 · 第 N 天'],
    ['two rules in their order', testAnniversary('c', { category: 'x' as never, rules: ['monthly', 'yearly'], target_date: '2025-01-29' }), '默认 · 公历 · 2025-01-29 · 农正月初一 · 整月 / 整年'],
    ['a lunar countdown', testAnniversary('d', { calendar: 'lunar', rules: [], target_date: '2025-01-29' }), '生日 · 农历 · 农历正月初一 · 2025-01-29 · '],
  ])('%s', (_, ann, text) => {
    render(<CountdownMeta ann={ann} />);
    expect(document.querySelector('[data-countdown-meta]')?.textContent).toBe(text);
  });
});

describe('CountdownListDialog', () => {
  it.each([
    ['all', ['考试: 期末', '主', '工作'], '还没有倒数日'],
    ['w1', ['工作'], '该工作空间下没有倒数日'],
  ])('under %s lists %j and, when empty, says %s', async (currentId, titles, emptyTitle) => {
    useAnniversaryStore.setState({
      anniversaries: [exam, testAnniversary('m', { title: '主' }), testAnniversary('w', { title: '工作', sub_account_id: 'w1' })],
    });
    useWorkspaceStore.setState({ currentId });
    render(<CountdownListDialog onClose={() => {}} />);
    const rows = [...document.querySelectorAll('[data-countdown-row]')].map((r) => r.querySelector('.font-medium')?.textContent);
    expect(rows).toEqual(titles);
    useAnniversaryStore.setState({ anniversaries: [] });
    expect(await screen.findByText(emptyTitle, undefined, { timeout: 10_000 })).toBeInTheDocument();
  });

  it('asks before deleting and drops the question when the countdown goes elsewhere', async () => {
    await useAnniversaryStore.getState().fetchAll();
    await useAnniversaryStore.getState().create({ title: '考试: 期末', target_date: '2025-06-20', rules: ['yearly'] });
    render(<CountdownListDialog onClose={() => {}} />);
    click('删除');
    expect(screen.getByRole('alertdialog', { name: '删除倒数日' })).toHaveTextContent('确定删除倒数日「考试: 期末」吗？');
    click('取消');
    expect(useAnniversaryStore.getState().anniversaries).toHaveLength(1);

    click('删除');
    click('删除', screen.getByRole('alertdialog'));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(useAnniversaryStore.getState().anniversaries).toEqual([]);

    act(() => useAnniversaryStore.setState({ anniversaries: [exam] }));
    click('删除');
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    act(() => useAnniversaryStore.setState({ anniversaries: [] }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('closes only the share dialog on Escape, then itself', () => {
    useAnniversaryStore.setState({ anniversaries: [exam] });
    const onClose = vi.fn();
    render(<CountdownListDialog onClose={onClose} />);
    click('分享');
    expect(shareDialog()).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(shareDialog()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('ShareImageDialog', () => {
  it('refuses "照片" without a stored photo until another template clears the message', async () => {
    render(<ShareImageDialog anniversary={exam} onClose={() => {}} />);
    click('照片');
    expect(await screen.findByRole('alert')).toHaveTextContent('该纪念日还没有照片，先在纪念日编辑里上传吧');
    expect(screen.getByRole('button', { name: '深色' })).toHaveAttribute('aria-pressed', 'true');
    click('浅色');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('takes "照片" pressed before the stored photo has been read, without a message', async () => {
    await getRepository().putAnnImage(exam.id, png);
    render(<ShareImageDialog anniversary={exam} onClose={() => {}} />);
    click('照片');
    await waitFor(() => expect(screen.getByRole('button', { name: '照片' })).toHaveAttribute('aria-pressed', 'true'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the last of two quick presses while the photo is read', async () => {
    let answer: (dataUrl: string | null) => void = () => {};
    vi.spyOn(getRepository(), 'getAnnImage').mockReturnValue(new Promise((r) => (answer = r)));
    render(<ShareImageDialog anniversary={exam} onClose={() => {}} />);
    click('照片');
    click('浅色');
    expect(screen.getByRole('button', { name: '浅色' })).toHaveAttribute('aria-pressed', 'true');
    // The read answers "none"; a macrotask later every promise waiting on it has run.
    await act(async () => {
      answer(null);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByRole('button', { name: '浅色' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['a chosen path saves and closes', () => '/home/u/卡片.png', true, ''],
    ['a cancelled dialog stays silent', () => null, false, ''],
    ['a failed dialog shows the retry text', () => new Error('no display'), false, '请求失败，请重试'],
  ])('desktop: %s', async (_, choose, closes, message) => {
    const host = installFakeHost(choose);
    const onClose = vi.fn();
    render(<ShareImageDialog anniversary={exam} onClose={onClose} />);
    click('保存图片');
    // The click shows "保存中…" at once; the name comes back when the save has run its course.
    expect(screen.getByRole('button', { name: '保存中…' })).toBeDisabled();
    expect(await screen.findByRole('button', { name: '保存图片' }, { timeout: 10_000 })).toBeEnabled();
    expect(host.dialogCalls).toEqual([{ options: { defaultPath: 'Merivane-考试_期末-2025-06-20.png' } }]);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(screen.queryByRole('alert')?.textContent ?? '').toBe(message);
    if (closes) expect([...host.writes[0].bytes.slice(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
  });
});
