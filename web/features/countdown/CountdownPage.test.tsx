import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testAnniversary } from '../../core/testing/records';
import { stubMatchMedia } from '../../screens/testing';
import { BirthdayImportDialog } from './BirthdayImportDialog';
import { countdownCards } from './countdownCards';
import { CountdownPage } from './CountdownPage';

const today = new Date(2026, 4, 20, 10, 0);

beforeEach(async () => {
  await resetLocalDatabase();
  useAnniversaryStore.getState().reset();
  useReminderStore.getState().reset();
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  useWorkspaceStore.setState({ currentId: 'all' });
  delete (navigator as unknown as Record<string, unknown>).contacts;
});

describe('countdownCards', () => {
  it('orders count-ups by target, then countdowns by next hit, then titles by collation', () => {
    const list = [
      testAnniversary('tomorrow', { title: '明天', target_date: '2020-05-21', rules: ['yearly'] }),
      testAnniversary('b', { title: '乙', target_date: '2020-06-01', rules: ['yearly'] }),
      testAnniversary('today', { title: '今天', target_date: '2020-05-20', rules: ['yearly'] }),
      testAnniversary('up', { title: '恋爱', target_date: '2024-03-01', rules: ['countup'] }),
      testAnniversary('a', { title: '甲', target_date: '2021-06-01', rules: ['yearly'] }),
    ];
    const cards = countdownCards(list, today);
    const collated = ['甲', '乙'].sort(new Intl.Collator(undefined).compare);
    expect(cards.map((c) => c.info.title)).toEqual(['恋爱', '今天', '明天', ...collated]);
  });
});

function renderPage() {
  return render(
    <MemoryRouter>
      <CountdownPage />
    </MemoryRouter>,
  );
}

describe('CountdownPage', () => {
  it('shows today\'s hit and a first count-up day on the phone cards', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(today);
    stubMatchMedia({ phone: true });
    useAnniversaryStore.setState({
      anniversaries: [
        testAnniversary('hit', { title: '结婚纪念', target_date: '2020-05-20', rules: ['yearly'] }),
        testAnniversary('up', { title: '新工作', target_date: '2026-05-20', rules: ['countup'] }),
      ],
    });
    renderPage();
    const figure = (id: string) => document.querySelector(`[data-countdown-card="${id}"] [data-day-figure]`)?.textContent;
    expect(figure('hit')).toBe('就是今天🎉');
    expect(figure('up')).toBe('1天');
  });

  it('draws cards on a phone and plain rows on a wide window, the other on a resize across 1024 px', () => {
    const media = stubMatchMedia({ phone: true });
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('a')] });
    renderPage();
    const drawn = () => ({
      cards: document.querySelectorAll('[data-countdown-cards] [data-countdown-card="a"]').length,
      rows: document.querySelectorAll('[data-countdown-rows] [data-countdown-row="a"]').length,
    });
    expect(drawn()).toEqual({ cards: 1, rows: 0 });
    act(() => media.set({ phone: false }));
    expect(drawn()).toEqual({ cards: 0, rows: 1 });
    expect(document.querySelector('[data-countdown-rows] [data-day-figure]')).toBeNull();
    act(() => media.set({ phone: true }));
    expect(drawn()).toEqual({ cards: 1, rows: 0 });
    // The breakpoint classes still hide whichever list is not for this width while it is redrawn.
    expect(document.querySelector('[data-countdown-cards]')).toHaveClass('lg:hidden');
    act(() => media.set({ phone: false }));
    expect(document.querySelector('[data-countdown-rows]')).toHaveClass('hidden', 'lg:block');
  });

  it('draws the top of a long list with the page and the rest, in order, after it is painted', async () => {
    const list = Array.from({ length: 30 }, (_, i) =>
      testAnniversary(`c${i}`, { title: `倒数 ${i}`, target_date: '2024-03-01', rules: ['countup'] }),
    );
    useAnniversaryStore.setState({ anniversaries: list });
    renderPage();
    const ids = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.getAttribute(selector.slice(1, -1)));
    const first = ids('[data-countdown-row]');
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(list.length);
    const sorted = countdownCards(list, new Date()).map((c) => c.ann.id);
    expect(first).toEqual(sorted.slice(0, first.length));
    // The later steps wait for frames and run as background work: slow on a busy machine.
    await waitFor(() => expect(ids('[data-countdown-row]')).toHaveLength(list.length), { timeout: 15_000 });
    expect(ids('[data-countdown-row]')).toEqual(sorted);
  });

  it('names only the rules it knows in a row\'s facts line, whatever else the store holds', () => {
    const rules = ['yearly', '__proto__', 'constructor', 'toString', 'hundred_day'] as never;
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('odd-rules', { rules })] });
    renderPage();
    const meta = document.querySelector('[data-countdown-row="odd-rules"] [data-countdown-meta]') as HTMLElement;
    expect(meta.textContent).toMatch(/ · 整年 \/ 百天$/);
  });

  it.each([
    ['all', '还没有倒数日', '记录生日、纪念日、考试等重要日子，自动倒数。'],
    ['w1', '该工作空间下没有倒数日', '切换到其他工作空间，或在这里新建一个。'],
  ])('under %s lists only its countdowns, else says %s', (currentId, title, hint) => {
    useWorkspaceStore.setState({ currentId });
    useAnniversaryStore.setState({ anniversaries: currentId === 'all' ? [] : [testAnniversary('main')] });
    renderPage();
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.getByText(hint)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '新建倒数日' }));
    expect(screen.getByRole('dialog', { name: '新建倒数日' })).toBeInTheDocument();
  });

  it('offers "导入生日" only where a contact picker can select', async () => {
    renderPage();
    await act(async () => undefined);
    expect(screen.queryByRole('button', { name: '导入生日' })).toBeNull();
    Object.defineProperty(navigator, 'contacts', {
      value: { select: async () => [] },
      configurable: true,
    });
    renderPage();
    expect((await screen.findAllByRole('button', { name: '导入生日' })).length).toBeGreaterThan(0);
  });
});

function installContacts(contacts: Array<{ name: string; birthday: string }>) {
  Object.defineProperty(navigator, 'contacts', {
    value: {
      select: async () => contacts.map((c) => ({ name: [c.name], birthday: [c.birthday] })),
    },
    configurable: true,
  });
}

describe('BirthdayImportDialog', () => {
  it('lists the picked birthdays and imports each as a countdown in the main workspace and a reminder in the selected one', async () => {
    useWorkspaceStore.setState({ currentId: 'w1' });
    installContacts([
      { name: '张三', birthday: '1990-05-20' },
      { name: '李四', birthday: '--05-20' },
      { name: '王五', birthday: 'May 20' },
    ]);
    render(<BirthdayImportDialog onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '选择联系人' }));
    await screen.findByText('共 2 个生日 · 已勾选 2 个');
    const rows = [...document.querySelectorAll('[data-birthday-row]')].map((r) => r.textContent);
    expect(rows).toEqual(['张三的生日05/20', '李四的生日仅月日05/20']);
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    expect(screen.getByRole('button', { name: '导入 0 个生日' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '全选' }));
    fireEvent.click(screen.getByRole('button', { name: '导入 2 个生日' }));
    await screen.findByText('已导入 2 个生日纪念日', undefined, { timeout: 10_000 });
    expect(useAnniversaryStore.getState().anniversaries).toEqual([
      expect.objectContaining({ title: '张三的生日', target_date: '1990-05-20', rules: ['yearly'], category: 'birthday', sub_account_id: null }),
      expect.objectContaining({ title: '李四的生日', target_date: '2000-05-20', sub_account_id: null }),
    ]);
    const reminders = useReminderStore.getState().reminders;
    expect(reminders.map((r) => [r.content, new Date(r.trigger_at).getHours(), r.recurrence, r.advance_days, r.sub_account_id])).toEqual([
      ['张三的生日', 9, 'yearly', [1], 'w1'],
      ['李四的生日', 9, 'yearly', [1], 'w1'],
    ]);
  });

  it('stops at the first failure, keeps what was made, and makes it again on the next try', async () => {
    installContacts(['一', '二', '三', '四', '五'].map((name) => ({ name, birthday: '1990-01-01' })));
    const create = useAnniversaryStore.getState().create;
    let calls = 0;
    useAnniversaryStore.setState({
      create: async (draft) => {
        calls += 1;
        if (calls === 4) throw new Error('存储空间不足');
        return create(draft);
      },
    });
    render(<BirthdayImportDialog onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '选择联系人' }));
    fireEvent.click(await screen.findByRole('button', { name: '导入 5 个生日' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('存储空间不足'), { timeout: 10_000 });
    expect(useAnniversaryStore.getState().anniversaries).toHaveLength(3);
    expect(useReminderStore.getState().reminders).toHaveLength(3);
    expect(screen.getByText('共 5 个生日 · 已勾选 5 个')).toBeInTheDocument();

    // Nothing is compared with what exists: a second run makes the first three again.
    calls = 10;
    fireEvent.click(screen.getByRole('button', { name: '导入 5 个生日' }));
    await screen.findByText('已导入 5 个生日纪念日', undefined, { timeout: 10_000 });
    expect(useAnniversaryStore.getState().anniversaries).toHaveLength(8);
    expect(useReminderStore.getState().reminders).toHaveLength(8);
  });

  it('says so when nothing usable was picked', async () => {
    installContacts([]);
    render(<BirthdayImportDialog onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '选择联系人' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('没有选到含生日的联系人（或已取消选择）');
  });
});
