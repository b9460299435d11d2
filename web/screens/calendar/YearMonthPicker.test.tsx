import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { YearMonthPicker } from './YearMonthPicker';

let chosen: Date[] = [];

function Host({ start }: { start: Date }) {
  const [value, setValue] = useState(start);
  return (
    <YearMonthPicker
      value={value}
      onChange={(d) => {
        chosen.push(d);
        setValue(d);
      }}
    />
  );
}

const trigger = () => screen.getByTitle('选择月份');
const yearField = () => screen.getByLabelText('年份') as HTMLInputElement;
const marked = () => screen.queryAllByRole('button', { pressed: true }).map((b) => b.textContent);

beforeEach(() => {
  chosen = [];
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('YearMonthPicker', () => {
  it('steps from March 2025 to 2027 and picks 五月, marking 三月 only in 2025', () => {
    render(<Host start={new Date(2025, 2, 14)} />);
    expect(trigger()).toHaveTextContent('2025 年 3 月');
    fireEvent.click(trigger());
    expect(marked()).toEqual(['三月']);
    fireEvent.click(screen.getByLabelText('下一年'));
    expect(marked()).toEqual([]);
    fireEvent.click(screen.getByLabelText('下一年'));
    expect(yearField().value).toBe('2027');
    fireEvent.click(screen.getByRole('button', { name: '五月' }));
    expect(chosen).toEqual([new Date(2027, 4, 1)]);
    expect(trigger()).toHaveTextContent('2027 年 5 月');
    expect(screen.queryByLabelText('年份')).toBeNull();
  });

  it.each([
    ['20', '20', 2025],
    ['20a27', '2027', 2027],
    ['1899', '1899', 2025],
    ['2101', '2101', 2025],
  ])('typing %s shows %s and browses %i', (typed, text, browsing) => {
    render(<Host start={new Date(2025, 2, 14)} />);
    fireEvent.click(trigger());
    fireEvent.change(yearField(), { target: { value: typed } });
    expect(yearField().value).toBe(text);
    fireEvent.click(screen.getByRole('button', { name: '一月' }));
    expect(chosen).toEqual([new Date(browsing, 0, 1)]);
  });

  it('"回到今天" picks the current month whatever year is browsed, and a press outside closes', () => {
    render(<Host start={new Date(2025, 2, 14)} />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getByLabelText('上一年'));
    fireEvent.click(screen.getByRole('button', { name: '回到今天' }));
    expect(chosen).toEqual([new Date(2026, 1, 1)]);
    fireEvent.click(trigger());
    expect(yearField().value).toBe('2026');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByLabelText('年份')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByLabelText('年份')).toBeNull();
  });
});
