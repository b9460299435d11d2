import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RecurrenceRule, SubtaskItem } from '../../core/db/types';
import { parseRecurrence } from '../../core/domain/recurrence';
import { CustomRecurrencePicker } from './CustomRecurrencePicker';
import { SubtaskEditor } from './SubtaskEditor';
import { TagEditor, tagSuggestions } from './TagEditor';

afterEach(cleanup);

function Subtasks({ initial = [], spy }: { initial?: SubtaskItem[]; spy?: (v: SubtaskItem[]) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <SubtaskEditor
      value={value}
      onChange={(v) => {
        spy?.(v);
        setValue(v);
      }}
    />
  );
}

describe('SubtaskEditor', () => {
  it('adds trimmed items at the end, cut to 200 units, and skips blanks', async () => {
    const user = userEvent.setup();
    const spy = vi.fn();
    const outer = vi.fn();
    render(
      <div onKeyDown={outer}>
        <Subtasks spy={spy} />
      </div>,
    );
    const field = screen.getByRole('textbox', { name: '添加子任务' });
    expect(field).toHaveAttribute('placeholder', '输入子任务，回车添加');
    await user.type(field, '   {Enter}');
    expect(spy).not.toHaveBeenCalled();
    await user.type(field, '  买牛奶  {Enter}');
    await user.type(field, '写周报{Enter}');
    expect(spy).toHaveBeenLastCalledWith([
      { text: '买牛奶', done: false },
      { text: '写周报', done: false },
    ]);
    expect(field).toHaveValue('');
    expect(outer).not.toHaveBeenCalledWith(expect.objectContaining({ key: 'Enter' }));
    // A pasted text of 250 characters keeps its first 200 (the field itself is capped too).
    fireEvent.change(field, { target: { value: 'x'.repeat(250) } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(spy.mock.lastCall![0][2].text).toHaveLength(200);
  });

  it('ticks and removes by position, keeping the order of the others', async () => {
    const user = userEvent.setup();
    const spy = vi.fn();
    render(
      <Subtasks
        spy={spy}
        initial={[
          { text: 'a', done: false },
          { text: 'b', done: true },
          { text: 'c', done: false },
        ]}
      />,
    );
    expect(screen.getByText('1/3')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '取消完成子任务：b' })).toHaveTextContent('✓');
    await user.click(screen.getByRole('button', { name: '完成子任务：c' }));
    expect(spy).toHaveBeenLastCalledWith([
      { text: 'a', done: false },
      { text: 'b', done: true },
      { text: 'c', done: true },
    ]);
    expect(screen.getByText('2/3')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '删除子任务：b' }));
    expect(spy).toHaveBeenLastCalledWith([
      { text: 'a', done: false },
      { text: 'c', done: true },
    ]);
    expect(screen.getByText('c')).toHaveClass('line-through');
  });

  it('shows no count without items', () => {
    render(<Subtasks />);
    expect(screen.getByText('子任务')).toBeInTheDocument();
    expect(screen.queryByText(/\d+\/\d+/)).toBeNull();
  });
});

function Tags({ initial = [], all = [], spy }: { initial?: string[]; all?: { tags: string[] }[]; spy?: (v: string[]) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <TagEditor
      value={value}
      allTasks={all}
      onChange={(v) => {
        spy?.(v);
        setValue(v);
      }}
    />
  );
}

describe('TagEditor', () => {
  const field = () => screen.getByRole('textbox', { name: '添加标签（回车确认）' });

  it.each([
    ['#工作', ['工作']],
    ['  学习  ', ['学习']],
    ['一二三四五六七八九十十一', ['一二三四五六七八九十']],
    ['😀😀😀😀😀😀😀😀😀😀😀😀', ['😀😀😀😀😀😀😀😀😀😀']],
    ['#', []],
  ])('adds %j as %j', async (typed, expected) => {
    const user = userEvent.setup();
    const spy = vi.fn();
    render(<Tags spy={spy} />);
    fireEvent.change(field(), { target: { value: typed } });
    await user.type(field(), '{Enter}');
    if (expected.length) expect(spy).toHaveBeenLastCalledWith(expected);
    else expect(spy).not.toHaveBeenCalled();
  });

  it('a text whose first 10 characters equal a tag only empties the field', async () => {
    const user = userEvent.setup();
    const spy = vi.fn();
    render(<Tags spy={spy} initial={['abcdefghij']} />);
    await user.type(field(), 'abcdefghijkl{Enter}');
    expect(spy).not.toHaveBeenCalled();
    expect(field()).toHaveValue('');
  });

  it('refuses a sixth tag with the message until a tag is added again', async () => {
    const user = userEvent.setup();
    const spy = vi.fn();
    render(<Tags spy={spy} initial={['a', 'b', 'c', 'd', 'e']} />);
    await user.type(field(), 'f{Enter}');
    expect(screen.getByText('每条任务最多 5 个标签')).toBeInTheDocument();
    expect(field()).toHaveValue('f');
    expect(spy).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: '移除标签：c' }));
    expect(spy).toHaveBeenLastCalledWith(['a', 'b', 'd', 'e']);
    await user.type(field(), '{Enter}');
    expect(spy).toHaveBeenLastCalledWith(['a', 'b', 'd', 'e', 'f']);
    expect(screen.queryByText('每条任务最多 5 个标签')).toBeNull();
    expect(screen.getByText('#f')).toBeInTheDocument();
  });

  it('suggests distinct tags of other tasks in order, filtered case-sensitively, at most 8', () => {
    const all = [{ tags: ['Work', 'home', 'work'] }, { tags: ['home', 'gym'] }, { tags: 'abcdefghij'.split('') }];
    expect(tagSuggestions(all, ['gym'], '')).toEqual(['Work', 'home', 'work', 'a', 'b', 'c', 'd', 'e']);
    expect(tagSuggestions(all, [], '#wor')).toEqual(['work']);
    expect(tagSuggestions(all, [], '#  ')).toEqual(['Work', 'home', 'work', 'gym', 'a', 'b', 'c', 'd']);
    // Only a leading "#" is dropped: after a blank it is part of the query.
    expect(tagSuggestions(all, [], ' #')).toEqual([]);
  });

  it('opens suggestions on focus, adds a pressed one keeping the focus, closes on Escape without letting it out', async () => {
    const user = userEvent.setup();
    const spy = vi.fn();
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    render(<Tags spy={spy} all={[{ tags: ['读书', '跑步'] }]} />);
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.click(field());
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['#读书', '#跑步']);
    await user.click(screen.getByRole('button', { name: '#跑步' }));
    expect(spy).toHaveBeenLastCalledWith(['跑步']);
    expect(field()).toHaveFocus();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['#读书']);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outer);
  });

  it('closes the suggestions 150 ms after the field loses the focus', () => {
    vi.useFakeTimers();
    try {
      render(<Tags all={[{ tags: ['x'] }]} />);
      fireEvent.focus(field());
      expect(screen.getByRole('listbox')).toBeInTheDocument();
      fireEvent.blur(field());
      act(() => vi.advanceTimersByTime(149));
      expect(screen.getByRole('listbox')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByRole('listbox')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('CustomRecurrencePicker', () => {
  function pick(value: RecurrenceRule) {
    const onChange = vi.fn();
    const onClose = vi.fn();
    render(<CustomRecurrencePicker value={value} onChange={onChange} onClose={onClose} />);
    return { onChange, onClose };
  }

  it('starts on every N days with 2 and reports nothing until used', () => {
    const { onChange } = pick('');
    expect(screen.getByRole('button', { name: '每 N 天' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('spinbutton', { name: '间隔天数（2-365）' })).toHaveValue(2);
    expect(onChange).not.toHaveBeenCalled();
    expect(document.querySelector('[data-custom-recurrence-panel]')).not.toBeNull();
  });

  it.each([
    ['1', 2],
    ['400', 365],
    ['', 2],
    ['0', 2],
    ['7.9', 7],
    ['-5', 2],
  ])('an interval typed as %j shows and reports %i', (typed, n) => {
    const { onChange } = pick('every_n_days:30');
    const input = screen.getByRole('spinbutton');
    expect(input).toHaveValue(30);
    fireEvent.change(input, { target: { value: typed } });
    expect(input).toHaveValue(n);
    expect(onChange).toHaveBeenLastCalledWith(`every_n_days:${n}`);
  });

  it('opens a yearly rule on its month, week and weekday and reports each change', () => {
    const { onChange } = pick('yearly_nth_week:2-2-1');
    expect(screen.getByRole('combobox', { name: '月份' })).toHaveValue('2');
    expect(screen.getByRole('combobox', { name: '第几个' })).toHaveValue('2');
    expect(screen.getByRole('combobox', { name: '周几' })).toHaveValue('1');
    expect(screen.getByRole('option', { name: '周一' })).toBeInTheDocument();
    fireEvent.change(screen.getByRole('combobox', { name: '月份' }), { target: { value: '12' } });
    expect(onChange).toHaveBeenLastCalledWith('yearly_nth_week:12-2-1');
    fireEvent.change(screen.getByRole('combobox', { name: '周几' }), { target: { value: '7' } });
    expect(onChange).toHaveBeenLastCalledWith('yearly_nth_week:12-2-7');
  });

  it('reports a valid rule for every kind and closes with 完成', async () => {
    const user = userEvent.setup();
    const { onChange, onClose } = pick('');
    await user.click(screen.getByRole('button', { name: '每月最后一天' }));
    expect(onChange).toHaveBeenLastCalledWith('monthly_last');
    expect(screen.getByText('小月自动落当月最后一天（2 月 → 28/29 日）')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '每年第 X 个周几' }));
    expect(onChange).toHaveBeenLastCalledWith('yearly_nth_week:6-3-7');
    await user.click(screen.getByRole('button', { name: '每 N 天' }));
    expect(onChange).toHaveBeenLastCalledWith('every_n_days:2');
    for (const [rule] of onChange.mock.calls) expect(parseRecurrence(rule)).not.toBeNull();
    await user.click(screen.getByRole('button', { name: '完成' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps its own values when the value changes later', () => {
    const onChange = vi.fn();
    const { rerender } = render(<CustomRecurrencePicker value="every_n_days:9" onChange={onChange} onClose={() => undefined} />);
    rerender(<CustomRecurrencePicker value="monthly_last" onChange={onChange} onClose={() => undefined} />);
    expect(screen.getByRole('spinbutton')).toHaveValue(9);
  });
});
