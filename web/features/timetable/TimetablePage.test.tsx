import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetLocalDatabase } from '../../core/db/testing';
import type { ClassRecord } from '../../core/db/types';
import { normalizeClassConfig } from '../../core/db/normalize';
import { useClassConfigStore, type ClassConfigState } from '../../core/stores/classConfigStore';
import { useClassStore } from '../../core/stores/classStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { testClass, testClassConfig } from '../../core/testing/records';
import { ClassEditor } from './ClassEditor';
import { classToForm, newClassForm, type ClassForm } from './classForm';
import { defaultPeriods } from './periods';
import { conflictText, periodTimesError, saveFailedText, termWeeksError, TimetableConfigDialog } from './TimetableConfigDialog';
import { TimetablePage } from './TimetablePage';

const storeSave = useClassConfigStore.getState().save;

beforeEach(async () => {
  await resetLocalDatabase();
  useClassConfigStore.setState({ save: storeSave });
  useClassStore.getState().reset();
  useClassConfigStore.setState({ config: null });
  useWorkspaceStore.setState({ list: [], currentId: 'all' });
});

// The local database runs in memory but is slow on a busy machine; these waits watch a state.
const slowDb = { timeout: 10_000 };

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('TimetableConfigDialog', () => {
  function openDialog(config = testClassConfig({ periods: [] })) {
    useClassConfigStore.setState({ config });
    const onClose = vi.fn();
    const save = vi.fn<ClassConfigState['save']>().mockResolvedValue({ conflict: false });
    useClassConfigStore.setState({ save });
    render(<TimetableConfigDialog onClose={onClose} />);
    return { onClose, save };
  }
  const weeksField = () => screen.getByLabelText('总周数') as HTMLInputElement;
  const rows = () => document.querySelectorAll('[data-period-row]');
  const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

  it('opens an empty period list with the eight defaults; a change to one row stores them all', async () => {
    const { save, onClose } = openDialog();
    expect(rows()).toHaveLength(8);
    fireEvent.change(screen.getByLabelText('第1行名称'), { target: { value: '早读' } });
    press('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [edited, opened, touched] = save.mock.calls[0];
    expect(edited.periods).toEqual([{ ...defaultPeriods[0], name: '早读' }, ...defaultPeriods.slice(1)]);
    expect(opened?.periods).toEqual([]);
    expect(touched).toEqual(new Set(['periods']));
  });

  it('adds 第9节 from 19:45 to 20:30 under the defaults and 第1节 on an empty list', () => {
    openDialog();
    press('添加一节');
    expect((screen.getByLabelText('第9行名称') as HTMLInputElement).value).toBe('第9节');
    expect((screen.getByLabelText('第9行开始') as HTMLInputElement).value).toBe('19:45');
    expect((screen.getByLabelText('第9行结束') as HTMLInputElement).value).toBe('20:30');
    while (rows().length > 0) fireEvent.click(screen.getAllByRole('button', { name: '删除该节' })[0]);
    expect(rows()).toHaveLength(0);
    press('添加一节');
    expect((screen.getByLabelText('第1行名称') as HTMLInputElement).value).toBe('第1节');
    expect((screen.getByLabelText('第1行结束') as HTMLInputElement).value).toBe('08:45');
  });

  it('shows 16 at once for a weeks entry that is empty, 0 or no number', () => {
    openDialog(testClassConfig({ term_weeks: 0 }));
    expect(weeksField().value).toBe('16');
    for (const [typed, shown] of [['20', '20'], ['', '16'], ['7', '7'], ['0', '16'], ['abc', '16']]) {
      fireEvent.change(weeksField(), { target: { value: typed } });
      expect(weeksField().value).toBe(shown);
    }
  });

  it.each([
    ['10:00', '09:00', '16', periodTimesError],
    ['', '09:00', '16', periodTimesError],
    ['09:00', '09:00', '16', periodTimesError],
    ['09:00', '09:45', '61', termWeeksError],
    ['09:00', '09:45', '-1', termWeeksError],
    ['10:00', '09:00', '61', periodTimesError],
    ['09:00', '09:45', '1', null],
    ['09:00', '09:45', '60', null],
  ])('%s–%s with %s weeks → %s', async (start, end, weeks, message) => {
    const { save, onClose } = openDialog(testClassConfig());
    fireEvent.change(screen.getByLabelText('第1行开始'), { target: { value: start } });
    fireEvent.change(screen.getByLabelText('第1行结束'), { target: { value: end } });
    fireEvent.change(weeksField(), { target: { value: weeks } });
    press('保存');
    if (message) {
      expect(screen.getByRole('alert')).toHaveTextContent(message);
      expect(save).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect(save.mock.calls[0][0].term_weeks).toBe(Number(weeks));
    }
  });

  it('after a refusal it cannot merge keeps the values changed and saves them on the version the store then holds', async () => {
    const { save, onClose } = openDialog(testClassConfig({ updated_at: 1000 }));
    save.mockImplementationOnce(async () => {
      useClassConfigStore.setState({ config: testClassConfig({ term_start: '2030-01-07', updated_at: 5000 }) });
      return { conflict: true, clashes: [] };
    });
    fireEvent.change(weeksField(), { target: { value: '20' } });
    press('保存');
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(conflictText));
    expect(weeksField().value).toBe('20');
    expect(onClose).not.toHaveBeenCalled();
    press('保存');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(save.mock.calls[1][0]).toMatchObject({ term_start: '2030-01-07', term_weeks: 20 });
    expect(save.mock.calls[1][1]).toMatchObject({ term_start: '2030-01-07', term_weeks: 18, updated_at: 5000 });
  });

  it('shows the stored configuration under what the user changed; a save names only that, from the value it showed', () => {
    const { save } = openDialog(testClassConfig({ term_weeks: 16, updated_at: 1000 }));
    act(() => useClassConfigStore.setState({ config: testClassConfig({ term_weeks: 18, updated_at: 2000 }) }));
    expect(weeksField().value).toBe('18');
    fireEvent.change(weeksField(), { target: { value: '20' } });
    act(() => useClassConfigStore.setState({ config: testClassConfig({ term_weeks: 22, term_start: '2030-01-07', updated_at: 3000 }) }));
    expect(weeksField().value).toBe('20');
    expect((screen.getByLabelText('起始日（第 1 周周一）') as HTMLInputElement).value).toBe('2030-01-07');
    press('保存');
    const [edited, opened, touched] = save.mock.calls[0];
    expect(opened).toMatchObject({ term_start: '2030-01-07', term_weeks: 18, updated_at: 3000 });
    expect(edited).toMatchObject({ term_start: '2030-01-07', term_weeks: 20 });
    expect(touched).toEqual(new Set(['term_weeks']));
  });

  it.each([
    ['用我的', { term_weeks: 20 }, 22, '20'],
    ['保留（服务器版本）', null, null, '22'],
  ])('asks with both values where both changed a setting; %s saves on', async (choice, sent, weeksOpened, weeksShown) => {
    const { save, onClose } = openDialog(testClassConfig({ term_weeks: 18, updated_at: 1000 }));
    save.mockImplementationOnce(async () => {
      useClassConfigStore.setState({ config: testClassConfig({ term_weeks: 22, updated_at: 3000 }) });
      return { conflict: true, clashes: [{ field: 'term_weeks', ours: 20, theirs: 22 }] };
    });
    fireEvent.change(weeksField(), { target: { value: '20' } });
    press('保存');
    const question = await screen.findByRole('group', { name: '设置冲突' });
    expect(within(question).getByText('总周数')).toBeTruthy();
    expect(question.querySelector('[data-conflict-side="mine"]')).toHaveTextContent('20 周');
    expect(question.querySelector('[data-conflict-side="theirs"]')).toHaveTextContent('22 周');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(within(question).getByRole('button', { name: choice }));
    expect(weeksField().value).toBe(weeksShown);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    // Theirs leaves nothing changed to save.
    expect(save.mock.calls[1] ? [save.mock.calls[1][0], save.mock.calls[1][1]?.term_weeks, save.mock.calls[1][2]] : [null, null, null]).toEqual(
      sent ? [expect.objectContaining(sent), weeksOpened, new Set(Object.keys(sent))] : [null, null, null],
    );
  });

  it('says the save failed and stays open when the store rejects', async () => {
    const { save, onClose } = openDialog(testClassConfig());
    save.mockRejectedValueOnce(new Error('offline'));
    fireEvent.change(weeksField(), { target: { value: '20' } });
    press('保存');
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(saveFailedText));
    expect(onClose).not.toHaveBeenCalled();
  });
});

function EditorHarness({ initial, saving = false }: { initial: ClassForm; saving?: boolean }) {
  const [form, setForm] = useState(initial);
  return (
    <>
      <ClassEditor value={form} periods={defaultPeriods} onChange={setForm} onSave={() => {}} onDelete={() => {}} onClose={() => {}} saving={saving} />
      <output data-form="">{JSON.stringify(form)}</output>
    </>
  );
}
const shownForm = () => JSON.parse(document.querySelector('[data-form]')?.textContent ?? '{}') as ClassForm;

describe('ClassEditor', () => {
  it('opens a new class as "添加课程" on Monday, period 1, every week, the first colour ringed', () => {
    render(<EditorHarness initial={newClassForm(defaultPeriods, 'all')} />);
    expect(screen.getByRole('dialog', { name: '添加课程' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '每周' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: '选择 #0d9488' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: '删除' })).toBeNull();
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText('课程名称'), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
  });

  it('takes a period\'s times, and later times keep the period', () => {
    render(<EditorHarness initial={newClassForm(defaultPeriods, 'all')} />);
    fireEvent.change(screen.getByLabelText('节次'), { target: { value: '3' } });
    expect(shownForm()).toMatchObject({ period: 3, startTime: '10:00', endTime: '10:45' });
    fireEvent.change(screen.getByLabelText('开始'), { target: { value: '10:10' } });
    expect(shownForm()).toMatchObject({ period: 3, startTime: '10:10', endTime: '10:45' });
  });

  it('keeps a foreign colour and a period beyond the templates until the user picks', () => {
    const stored = classToForm(testClass('c', { color: '#123456', period: 9 }));
    render(<EditorHarness initial={stored} />);
    expect(screen.getByRole('dialog', { name: '编辑课程' })).toBeInTheDocument();
    expect(screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent)).toEqual(['每周']);
    fireEvent.change(screen.getByLabelText('课程名称'), { target: { value: '线代' } });
    expect(shownForm()).toMatchObject({ color: '#123456', period: 9 });
  });

  it('disables its buttons while the page is saving', () => {
    render(<EditorHarness initial={classToForm(testClass('c'))} saving />);
    expect(screen.getByRole('button', { name: '删除' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '保存中…' })).toBeDisabled();
  });
});

describe('TimetablePage', () => {
  function renderPage(classes: ClassRecord[] = [], loaded = true) {
    useClassStore.setState({ classes, loaded });
    return render(
      <MemoryRouter>
        <TimetablePage />
      </MemoryRouter>,
    );
  }
  const termLine = () => document.querySelector('[data-term-line]') as HTMLElement;

  it.each([
    ['2025-09-01', '当前第 1 周 / 共 16 周'],
    ['2025-08-31', '尚未开学'],
    ['2025-12-22', '学期已结束'],
  ])('with the term from 2025-09-03 on %s reads %s in the wide heading row, never in the narrow header', (day, text) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(`${day}T12:00:00`));
    useClassConfigStore.setState({ config: testClassConfig({ term_start: '2025-09-03', term_weeks: 16, periods: [] }) });
    renderPage();
    expect(termLine()).toHaveTextContent(text);
    const narrowHeader = screen.getByRole('banner');
    expect(narrowHeader).not.toHaveTextContent(text);
    expect(narrowHeader.querySelector('p')).toBeNull();
  });

  it('without a configuration shows the eight default rows and the invitation, and "加载中…" before loading', () => {
    vi.spyOn(useClassStore.getState(), 'fetchAll').mockResolvedValue();
    renderPage([], false);
    expect(termLine()).toHaveTextContent('加载中…');
    act(() => useClassStore.setState({ loaded: true }));
    expect(termLine()).toHaveTextContent('未设置学期 → 去设置（单双周需先设学期起始日）');
    expect(document.querySelectorAll('[data-week-grid] tr[data-period-row]')).toHaveLength(8);
  });

  it('leaves a class beyond the periods out of the grid but lists it in the day list under its fallback name', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-09-01T12:00:00'));
    renderPage([testClass('late', { period: 9, weekday: 1 })]);
    expect(document.querySelector('[data-week-grid] [data-class-entry="late"]')).toBeNull();
    const entry = document.querySelector('[data-day-list] [data-class-entry="late"]') as HTMLElement;
    expect(entry).toHaveTextContent('第9节');
  });

  it.each(['__proto__', 'constructor', 'toString'])('draws a class whose week pattern reads %s in the store with no badge', (pattern) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-09-01T12:00:00'));
    renderPage([testClass('odd-key', { weekday: 1, period: 3, week_pattern: pattern as never })]);
    const entry = document.querySelector('[data-week-grid] [data-class-entry="odd-key"]') as HTMLElement;
    expect(entry).toHaveTextContent('高等数学');
    expect(entry.querySelector('[data-pattern-badge]')).toBeNull();
  });

  it('draws the week under a configuration another device saved in the wrong shapes', () => {
    const stored = { ...testClassConfig(), term_start: { y: 2025 }, term_weeks: 'x', periods: [null, 5, { name: {}, start: [] }] };
    useClassConfigStore.setState({ config: normalizeClassConfig(stored) });
    renderPage([testClass('c', { period: 1, weekday: 2 })]);
    expect(document.querySelectorAll('[data-week-grid] tr[data-period-row]')).toHaveLength(3);
    expect(document.querySelector('[data-week-grid] [data-period-row="1"]')).toHaveTextContent('第1节');
    expect(document.querySelector('[data-week-grid] [data-class-entry="c"]')).toHaveTextContent('高等数学');
  });

  it('opens the day list on 周日 on a Sunday', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-08-31T12:00:00'));
    renderPage();
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('周日');
  });

  it('asks before replacing a class of another workspace and deletes it after writing the new one', async () => {
    useWorkspaceStore.setState({ currentId: 'w1' });
    const held = testClass('held', { name: '旧课', weekday: 3, period: 2, week_pattern: 'odd', sub_account_id: 'w2' });
    renderPage([held]);
    const create = vi.spyOn(useClassStore.getState(), 'create').mockResolvedValue(testClass('made'));
    const remove = vi.spyOn(useClassStore.getState(), 'remove').mockResolvedValue();
    fireEvent.click(screen.getByRole('button', { name: /添加课程/ }));
    const editor = screen.getByRole('dialog', { name: '添加课程' });
    fireEvent.change(within(editor).getByLabelText('课程名称'), { target: { value: '新课' } });
    fireEvent.change(within(editor).getByLabelText('星期'), { target: { value: '3' } });
    fireEvent.change(within(editor).getByLabelText('节次'), { target: { value: '2' } });
    fireEvent.click(within(editor).getByRole('button', { name: '保存' }));
    const confirm = screen.getByRole('alertdialog', { name: '该时段已有课程' });
    expect(confirm).toHaveTextContent('周三 第2节 已排「旧课」（单周），覆盖将删除原课。是否继续？');
    expect(create).not.toHaveBeenCalled();
    fireEvent.click(within(confirm).getByRole('button', { name: '覆盖原课' }));
    await waitFor(() => expect(remove).toHaveBeenCalledWith('held'));
    expect(create).toHaveBeenCalledWith(expect.objectContaining({ name: '新课', weekday: 3, period: 2, sub_account_id: 'w1' }));
    expect(create.mock.invocationCallOrder[0]).toBeLessThan(remove.mock.invocationCallOrder[0]);
    expect(screen.queryByRole('dialog', { name: '添加课程' })).toBeNull();
  });

  it('saves an even-week class beside an odd-week one at once, each with its badge', async () => {
    renderPage([testClass('odd', { week_pattern: 'odd', weekday: 1, period: 3 })]);
    fireEvent.click(screen.getByRole('button', { name: /添加课程/ }));
    const editor = screen.getByRole('dialog', { name: '添加课程' });
    fireEvent.change(within(editor).getByLabelText('课程名称'), { target: { value: '双周课' } });
    fireEvent.change(within(editor).getByLabelText('节次'), { target: { value: '3' } });
    fireEvent.click(within(editor).getByRole('button', { name: '双周' }));
    fireEvent.click(within(editor).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '添加课程' })).toBeNull(), slowDb);
    const cell = document.querySelector('[data-week-grid] [data-cell="1-3"]') as HTMLElement;
    expect([...cell.querySelectorAll('[data-pattern-badge]')].map((b) => b.textContent)).toEqual(
      expect.arrayContaining(['单周', '双周']),
    );
  });

  it('keeps the delete confirmation open with the failure text when removing fails', async () => {
    renderPage([testClass('c', { name: '物理' })]);
    vi.spyOn(useClassStore.getState(), 'remove').mockRejectedValueOnce(new Error('disk'));
    fireEvent.click(document.querySelector('[data-week-grid] [data-class-entry="c"]') as HTMLElement);
    fireEvent.click(within(screen.getByRole('dialog', { name: '编辑课程' })).getByRole('button', { name: '删除' }));
    const confirm = screen.getByRole('alertdialog', { name: '删除课程' });
    expect(confirm).toHaveTextContent('确定删除「物理」？');
    fireEvent.click(within(confirm).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(screen.getByText('请求失败，请重试')).toBeInTheDocument());
    expect(screen.getByRole('alertdialog', { name: '删除课程' })).toBeInTheDocument();
  });
});
