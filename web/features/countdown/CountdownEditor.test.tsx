import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import type { AnniversaryRecord } from '../../core/db/types';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testAnniversary, testWorkspace } from '../../core/testing/records';
import { CountdownEditor } from './CountdownEditor';
import { lunarDateLabel } from './countdownForm';

beforeEach(async () => {
  await resetLocalDatabase();
  useAnniversaryStore.getState().reset();
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

afterEach(() => {
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const rule = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const errorLine = () => screen.queryByRole('alert')?.textContent ?? '';
const saved = () => useAnniversaryStore.getState().anniversaries;

function openNew(onClose = vi.fn()) {
  render(<CountdownEditor onClose={onClose} />);
  return onClose;
}

/** The editor of a countdown the store holds. */
function openStored(record: AnniversaryRecord, onClose = vi.fn()) {
  useAnniversaryStore.setState({ anniversaries: [record] });
  render(<CountdownEditor editing={record} onClose={onClose} />);
}

function typeTitle(text: string) {
  fireEvent.change(screen.getByPlaceholderText('倒数日名称，如：恋爱纪念'), { target: { value: text } });
}

/** Picks a day of the shown month by its number. */
function pickDay(ymd: string) {
  const day = document.querySelector(`[data-ymd="${ymd}"]`);
  if (!day) throw new Error(`${ymd} is not on the grid`);
  fireEvent.click(day);
}

/** Shows the month of `ymd` through the year and month pages. */
function showMonth(ymd: string) {
  const [y, m] = ymd.split('-').map(Number);
  click(/ 年$/);
  while (!screen.queryByRole('button', { name: String(y) })) click('下一页');
  click(String(y));
  click(/^\d+ 月$/);
  click(`${m} 月`);
}

describe('CountdownEditor checks', () => {
  it('names the first missing input, in the order title, date, rules, and writes nothing', () => {
    openNew();
    const steps: Array<[() => void, string]> = [
      [() => undefined, '请填写倒数日名称'],
      [() => typeTitle('   '), '请填写倒数日名称'],
      [() => typeTitle('考试'), '请选择目标日期'],
      [() => pickDay(document.querySelector('[data-ymd]')!.getAttribute('data-ymd')!), '请至少选择一种提醒方式'],
    ];
    for (const [act, message] of steps) {
      act();
      click('保存');
      expect(errorLine()).toBe(message);
    }
    expect(saved()).toEqual([]);
  });

  it('keeps count-up exclusive and the other rules in the order they were switched on', async () => {
    const onClose = openNew();
    typeTitle('  在一起  ');
    showMonth('2024-02-14');
    pickDay('2024-02-14');
    click(/^整月/);
    click(/^整年/);
    click(/^第 N 天/);
    expect(['整月', '百天', '整年'].map((n) => rule(new RegExp(`^${n}`)).disabled)).toEqual([true, true, true]);
    click(/^第 N 天/);
    click('保存');
    expect(errorLine()).toBe('请至少选择一种提醒方式');

    click(/^整年/);
    click(/^百天/);
    click('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(saved()[0]).toMatchObject({ title: '在一起', target_date: '2024-02-14', rules: ['yearly', 'hundred_day'] });
  });

  it('drops "整月" for a lunar countdown, with its reason, and does not bring it back', async () => {
    const onClose = openNew();
    typeTitle('奶奶生日');
    pickDay(document.querySelector('[data-ymd]')!.getAttribute('data-ymd')!);
    click(/^整月/);
    click(/^整年/);
    click('农历');
    const monthly = rule(/^整月/);
    expect(monthly.disabled).toBe(true);
    expect(monthly.title).toBe('农历月长 29/30 天浮动，不支持整月提醒');
    click('公历');
    expect(rule(/^整月/).getAttribute('aria-pressed')).toBe('false');
    click('农历');
    click('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(saved()[0]).toMatchObject({ rules: ['yearly'], calendar: 'lunar' });
  });

  it('takes the colour of a chosen category over an earlier swatch, and a later swatch over it', async () => {
    const onClose = openNew();
    typeTitle('期末');
    pickDay(document.querySelector('[data-ymd]')!.getAttribute('data-ymd')!);
    click(/^整年/);
    click('颜色 #8b5cf6');
    click(/考试/);
    expect(rule('颜色 #3b82f6').getAttribute('aria-pressed')).toBe('true');
    click('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(saved()[0]).toMatchObject({ category: 'exam', color: '#3b82f6' });
  });
});

describe('CountdownEditor workspace', () => {
  it.each([
    ['all', '', null],
    ['w2', '', 'w2'],
    ['w2', 'w1', 'w1'],
    ['w2', 'main', null],
  ])('opened under %s and set to %j stores %j', async (currentId, pick, stored) => {
    useWorkspaceStore.setState({ list: [testWorkspace('w1'), testWorkspace('w2', { name: '家庭' })], currentId });
    const onClose = openNew();
    typeTitle('体检');
    pickDay(document.querySelector('[data-ymd]')!.getAttribute('data-ymd')!);
    click(/^百天/);
    if (pick !== '') {
      fireEvent.change(screen.getByLabelText('归属工作空间'), { target: { value: pick === 'main' ? '' : pick } });
    }
    click('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(saved()[0].sub_account_id).toBe(stored);
  });
});

describe('CountdownEditor date picker', () => {
  it('opens an existing countdown on its month with the year page around it', () => {
    openStored(testAnniversary('a1', { target_date: '2031-07-15' }));
    expect(screen.getByRole('button', { name: '2031 年' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '7 月' })).toBeInTheDocument();
    expect(screen.getByText('已选择：2031-07-15')).toBeInTheDocument();
    click('2031 年');
    const years = within(document.querySelector('[data-picker="year"]') as HTMLElement)
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect([years[0], years.at(-1), years.length]).toEqual(['2026', '2037', 12]);
    click('下一页');
    expect(screen.getByRole('button', { name: '2038' })).toBeInTheDocument();
  });

  it('chooses a faded day of the next month without leaving the shown month', () => {
    openStored(testAnniversary('a1', { target_date: '2025-01-10' }));
    pickDay('2025-02-01');
    expect(screen.getByText('已选择：2025-02-01')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '1 月' })).toBeInTheDocument();
  });

  it('shows lunar day names in lunar mode, a month name on its first day, and the lunar label', () => {
    openStored(testAnniversary('a1', { target_date: '2025-01-29', calendar: 'lunar' }));
    expect(document.querySelector('[data-ymd="2025-01-29"]')?.textContent).toBe('正月29');
    expect(document.querySelector('[data-ymd="2025-01-28"]')?.textContent).toBe('廿九28');
    expect(screen.getByText('已选择：2025-01-29（农历2025年正月初一）')).toBeInTheDocument();
  });

  it.each([
    ['2025-01-29', '农历2025年正月初一'],
    ['2025-01-28', '农历2024年腊月廿九'],
    ['2025-06-20', '农历2025年五月廿五'],
  ])('lunarDateLabel(%s) is %s', (ymd, label) => {
    expect(lunarDateLabel(ymd)).toBe(label);
  });
});

describe('CountdownEditor frame', () => {
  it('offers "历史" and the photo section only when editing', () => {
    render(<CountdownEditor onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: '新建倒数日' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '历史' })).toBeNull();
    expect(screen.queryByText('上传照片')).toBeNull();
  });

  it('keeps the form and shows the failure when the store cannot save', async () => {
    const editFrom = vi.spyOn(useAnniversaryStore.getState(), 'editFrom').mockRejectedValueOnce(new Error('disk full'));
    useAnniversaryStore.setState({ editFrom });
    const onClose = vi.fn();
    openStored(testAnniversary('a1', { title: '纪念' }), onClose);
    fireEvent.change(screen.getByDisplayValue('纪念'), { target: { value: '纪念日' } });
    click('保存');
    await waitFor(() => expect(errorLine()).toBe('请求失败，请重试'));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: '保存' })).toBeEnabled();
  });
});
