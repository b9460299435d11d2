import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { AutoPostponeDialog } from './AutoPostponeDialog';
import { ModulesDialog } from './ModulesDialog';

const settings = () => useDisplaySettingsStore.getState();
const timeInput = () => screen.queryByLabelText('每日摘要推送时间') as HTMLInputElement | null;

describe('ModulesDialog', () => {
  beforeEach(() => {
    localStorage.clear();
    settings().resetDisplaySettings();
  });

  it.each([
    ['提醒', 'showReminder', false],
    ['笔记', 'showNotes', false],
    ['课程表', 'showTimetable', false],
    ['习惯打卡', 'showHabits', false],
    ['智能识别日期时间', 'smartParse', true],
    ['每日摘要通知', 'dailyDigest', false],
  ] as const)('"%s" switches %s from %s at once', (label, key, before) => {
    render(<ModulesDialog onClose={vi.fn()} />);
    expect(settings()[key]).toBe(before);
    fireEvent.click(screen.getByText(label, { exact: true }));
    expect(settings()[key]).toBe(!before);
    expect(JSON.parse(localStorage.getItem('calendar.displaySettings')!)[key]).toBe(!before);
  });

  it('shows the digest time only while the digest is on, and keeps the old time for an emptied field', () => {
    render(<ModulesDialog onClose={vi.fn()} />);
    expect(screen.queryByText('推送时间')).toBeNull();
    fireEvent.click(screen.getByText('每日摘要通知'));
    expect(timeInput()!.value).toBe('08:00');

    fireEvent.change(timeInput()!, { target: { value: '07:45' } });
    expect(settings().digestTime).toBe('07:45');
    fireEvent.change(timeInput()!, { target: { value: '' } });
    expect(settings().digestTime).toBe('07:45');
    expect(timeInput()!.value).toBe('07:45');

    fireEvent.click(screen.getByText('每日摘要通知'));
    expect(timeInput()).toBeNull();
    expect(settings().digestTime).toBe('07:45');
    fireEvent.click(screen.getByText('每日摘要通知'));
    expect(timeInput()!.value).toBe('07:45');
  });
});

describe('AutoPostponeDialog', () => {
  it('switches automatic postponing by its row', () => {
    localStorage.clear();
    settings().resetDisplaySettings();
    render(<AutoPostponeDialog onClose={vi.fn()} />);
    fireEvent.click(screen.getByText('近 3 天未完成任务自动滚到今天'));
    expect(settings().autoPostpone).toBe(true);
    expect(screen.getByRole('checkbox')).toBeChecked();
  });
});
