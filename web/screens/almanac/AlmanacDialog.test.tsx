import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDayLabel, getLunarDayInfo } from '../../core/domain/almanac';
import { AlmanacDialog } from './AlmanacDialog';
import { digitsOnly, enteredDay } from './dateEntry';

const fields = () => ['年', '月', '日'].map((l) => (screen.getByLabelText(l) as HTMLInputElement).value);
const dateLine = () => document.querySelector('[data-almanac-date]')!.textContent!;
const chipTexts = (marker: string) =>
  Array.from(document.querySelectorAll(`[data-${marker}] span`)).map((s) => s.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2025, 1, 28, 9, 0));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('typed dates', () => {
  it.each([
    ['20a25', 4, '2025'],
    ['123456', 4, '1234'],
    ['０3x', 2, '3'],
  ])('%s keeps the digits %s', (text, max, kept) => {
    expect(digitsOnly(text, max)).toBe(kept);
  });

  it.each([
    [['2025', '2', '28'], new Date(2025, 1, 28)],
    [['2025', '2', '29'], null],
    [['1899', '1', '1'], null],
    [['2101', '1', '1'], null],
    [['2100', '12', '31'], new Date(2100, 11, 31)],
    [['2025', '', '1'], null],
    [['2025', '13', '1'], null],
    [['2025', '03', '05'], new Date(2025, 2, 5)],
  ])('%j → %s', ([y, m, d], day) => {
    expect(enteredDay(y, m, d)).toEqual(day);
  });
});

describe('AlmanacDialog', () => {
  it('applies every keystroke that completes a real day: on 2025-02-28 typing 2 then 9 stays on the 2nd', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<AlmanacDialog initial={new Date(2025, 1, 28, 15, 30)} />);
    expect(fields()).toEqual(['2025', '2', '28']);
    await user.click(screen.getByLabelText('日'));
    await user.keyboard('2');
    expect(fields()).toEqual(['2025', '2', '2']);
    expect(dateLine()).toMatch(/^2025年2月2日 · 农历 /);
    await user.keyboard('9');
    expect(fields()).toEqual(['2025', '2', '29']);
    expect(dateLine()).toMatch(/^2025年2月2日 /);
  });

  it('drops leading zeros once applied and ignores years outside 1900-2100, while the arrows go on', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<AlmanacDialog initial={new Date(2025, 1, 28)} />);
    await user.click(screen.getByLabelText('月'));
    await user.keyboard('03');
    expect(fields()).toEqual(['2025', '3', '28']);
    await user.click(screen.getByLabelText('年'));
    await user.keyboard('1899');
    expect(fields()).toEqual(['1899', '3', '28']);
    expect(dateLine()).toMatch(/^2025年3月28日/);
    await user.click(screen.getByLabelText('月'));
    await user.keyboard('1');
    await user.click(screen.getByLabelText('日'));
    await user.keyboard('1');
    expect(fields()).toEqual(['1899', '1', '1']);
    await user.click(screen.getByLabelText('年'));
    await user.keyboard('1900');
    expect(fields()).toEqual(['1900', '1', '1']);
    fireEvent.click(screen.getByLabelText('上一天'));
    expect(fields()).toEqual(['1899', '12', '31']);
    fireEvent.click(screen.getByLabelText('下一天'));
    fireEvent.click(screen.getByLabelText('下一天'));
    expect(fields()).toEqual(['1900', '1', '2']);
    fireEvent.click(screen.getByRole('button', { name: '回到今天' }));
    expect(fields()).toEqual(['2025', '2', '28']);
    expect(chipTexts('almanac-badges')).toContain('今天');
  });

  it.each([
    // 2025-05-12: 防灾减灾日 and 国际护士节 on one day.
    ['a memorial day over a festival', new Date(2025, 4, 12)],
    // 2025-07-30: a day inside 中伏 with no other label.
    ['a day of a 伏 period', new Date(2025, 6, 30)],
    ['an ordinary day', new Date(2025, 2, 4)],
  ])('shows every label once: %s', (_name, day) => {
    render(<AlmanacDialog initial={day} />);
    const info = getLunarDayInfo(day);
    const all = [...info.solarFestivals, ...info.lunarFestivals, info.memorial, info.jieQi, info.fu].filter(Boolean);
    const badge = getDayLabel(info).text;
    const shown = [...(badge ? [badge] : []), ...chipTexts('almanac-labels')];
    expect(shown.sort()).toEqual([...new Set(all)].sort());
    expect(chipTexts('almanac-badges')).toEqual([`${info.ganzhiYear}年`, ...(badge ? [badge] : [])]);
    if (info.memorial) expect(badge).toBe(info.memorial);
    if (!info.memorial && !info.solarFestivals.length && !info.lunarFestivals.length && !info.jieQi && info.fu) {
      expect(badge).toBe(info.fu);
      expect(document.querySelector('[data-almanac-labels]')).toBeNull();
    }
    expect(screen.getByText('宜')).toBeInTheDocument();
    expect(screen.getByText(`冲：${info.chong}`)).toBeInTheDocument();
  });
});
