import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getDayLabel, getLunarDayInfo, lunarDayText } from '../../core/domain/almanac';
import { stubMatchMedia } from '../testing';
import { agendaDayLabel, AddTodayButton, tintColor } from './agenda';
import { priorityDotClass, priorityOptions, PrioritySelect } from './priority';
import { SegmentedControl } from './SegmentedControl';
import { useIsMobile } from './useIsMobile';

afterEach(cleanup);

describe('priority', () => {
  it.each([
    ['', 'bg-slate-300'],
    ['high', 'bg-red-500'],
    ['medium', 'bg-amber-500'],
    ['low', 'bg-slate-400'],
    ['urgent', ''],
    [null, ''],
  ])('priorityDotClass(%j) is %j', (value, dot) => {
    expect(priorityDotClass(value)).toBe(dot);
  });

  it('offers 无 高 中 低 and reports every press, the current one included', () => {
    const onChange = vi.fn();
    render(<PrioritySelect value="high" onChange={onChange} />);
    const group = screen.getByRole('group', { name: '优先级' });
    const buttons = Array.from(group.querySelectorAll('button'));
    expect(buttons.map((b) => b.textContent)).toEqual(priorityOptions.map((o) => o.label));
    expect(buttons.map((b) => b.getAttribute('aria-pressed'))).toEqual(['false', 'true', 'false', 'false']);
    fireEvent.click(buttons[1]);
    fireEvent.click(buttons[0]);
    expect(onChange.mock.calls).toEqual([['high'], ['']]);
  });
});

describe('segmented control', () => {
  it('marks the current option pressed and reports the pressed value', () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        options={[
          { value: 'month', label: '月', icon: 'calendar' },
          { value: 'week', label: '周' },
        ]}
        value="week"
        onChange={onChange}
      />,
    );
    expect(screen.getByRole('button', { name: '周' })).toHaveAttribute('aria-pressed', 'true');
    const month = screen.getByRole('button', { name: '月' });
    expect(month).toHaveAttribute('aria-pressed', 'false');
    expect(month.querySelector('svg')).toHaveAttribute('width', '16');
    fireEvent.click(month);
    expect(onChange).toHaveBeenCalledWith('month');
  });
});

describe('agenda helpers', () => {
  it.each([
    ['#FF0000', 0.5, 'rgba(255, 0, 0, 0.5)'],
    ['#0d9488', 0.08, 'rgba(13, 148, 136, 0.08)'],
    ['#f00', 0.5, 'rgba(13, 148, 136, 0.5)'],
    ['red', 0.5, 'rgba(13, 148, 136, 0.5)'],
    ['#12345g', 1, 'rgba(13, 148, 136, 1)'],
    [undefined, 0.2, 'rgba(13, 148, 136, 0.2)'],
  ])('tintColor(%j, %j)', (color, alpha, expected) => {
    expect(tintColor(color, alpha)).toBe(expected);
  });

  it('labels a day with its festival or term first, then the lunar day only when asked', () => {
    // 2026-01-01 is New Year's Day; 2026-03-10 has no label of its own.
    const newYear = new Date(2026, 0, 1);
    expect(agendaDayLabel(newYear, false)).toBe(getDayLabel(getLunarDayInfo(newYear), { fuOnlyFirst: true, date: newYear }).text);
    expect(agendaDayLabel(newYear, false)).not.toBe('');
    const plain = new Date(2026, 2, 10);
    expect(getDayLabel(getLunarDayInfo(plain), { fuOnlyFirst: true, date: plain }).text).toBe('');
    expect(agendaDayLabel(plain, true)).toBe(lunarDayText(getLunarDayInfo(plain)));
    expect(agendaDayLabel(plain, false)).toBe('');
  });

  it('the add-today button carries its label and the plus icon', () => {
    const onClick = vi.fn();
    render(<AddTodayButton onClick={onClick} />);
    const button = screen.getByRole('button', { name: '添加今日任务' });
    expect(button.querySelector('svg')).toHaveAttribute('width', '26');
    expect(button.querySelector('svg')).toHaveAttribute('stroke-width', '2.4');
    expect(button).toHaveClass('lg:hidden');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('useIsMobile', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('follows the 1023 px query and lets go of it on unmount', () => {
    const media = stubMatchMedia({ phone: true });
    const { result, unmount } = renderHook(() => useIsMobile());
    expect(media.matchMedia).toHaveBeenCalledWith('(max-width: 1023px)');
    expect(result.current).toBe(true);
    act(() => media.set({ phone: false }));
    expect(result.current).toBe(false);
    unmount();
    expect(media.listenerCount()).toBe(0);
  });

  it('is false where media queries are missing', () => {
    vi.stubGlobal('matchMedia', undefined);
    const { result } = renderHook(() => useIsMobile());
    expect(result.current).toBe(false);
  });
});
