import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../../core/settings/displaySettings';
import { pickDisplaySettings, useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { DisplaySettingsDialog } from './DisplaySettingsDialog';

const settings = () => useDisplaySettingsStore.getState();
const show = () => render(<DisplaySettingsDialog onClose={vi.fn()} />);
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const day = (label: string) => screen.getByRole('button', { name: label });

describe('DisplaySettingsDialog', () => {
  beforeEach(() => {
    localStorage.clear();
    settings().resetDisplaySettings();
  });

  it.each([
    ['#777777', '#334155'],
    ['#ff0000', '#334155'],
    ['#767676', '#767676'],
    ['#000000', '#000000'],
  ])('offered %s, the calendar colour becomes %s and the swatch shows it', (offered, kept) => {
    show();
    const swatch = screen.getByLabelText('日历颜色') as HTMLInputElement;
    fireEvent.change(swatch, { target: { value: offered } });
    expect(settings().calendarColor).toBe(kept);
    expect(swatch.value).toBe(kept);
    expect(swatch.nextElementSibling).toHaveTextContent(kept.toUpperCase());
  });

  it('writes each control at once', () => {
    show();
    fireEvent.change(screen.getByRole('slider', { name: '单元格字号' }), { target: { value: '16' } });
    fireEvent.change(select('日历字体'), { target: { value: 'serif' } });
    fireEvent.change(select('显示行数'), { target: { value: '2' } });
    fireEvent.click(screen.getByText('法定节假日标记'));
    expect(settings()).toMatchObject({ cellFontSize: 16, calendarFont: 'serif', weeks: 2, showHolidays: false });
    expect(JSON.parse(localStorage.getItem('calendar.displaySettings')!)).toMatchObject({ cellFontSize: 16, weeks: 2 });
    expect(screen.getByText('16px')).toBeInTheDocument();
  });

  it('shows the rest-day block only while rest days are hidden, keeping the choice', () => {
    settings().updateDisplaySettings({ restDays: [3] });
    show();
    expect(screen.queryByText('每周休息日（勾选的列将被隐藏）')).toBeNull();
    fireEvent.click(screen.getByText('隐藏休息日'));
    expect(day('三')).toHaveAttribute('aria-pressed', 'true');

    fireEvent.click(day('三'));
    expect(settings().restDays).toEqual([0, 6]);
    expect(['六', '日'].map((d) => day(d).getAttribute('aria-pressed'))).toEqual(['true', 'true']);
    expect(day('三')).toHaveAttribute('aria-pressed', 'false');

    fireEvent.click(day('一'));
    expect(settings().restDays).toEqual([0, 6, 1]);
    fireEvent.click(screen.getByText('隐藏休息日'));
    expect(screen.queryByText('每周休息日（勾选的列将被隐藏）')).toBeNull();
    expect(settings().restDays).toEqual([0, 6, 1]);
  });

  it('takes all seven days as rest days unchanged', () => {
    settings().updateDisplaySettings({ hideRestDays: true });
    show();
    for (const d of ['一', '二', '三', '四', '五']) fireEvent.click(day(d));
    expect(settings().restDays).toEqual([0, 6, 1, 2, 3, 4, 5]);
  });

  it.each([
    [0, '整月', 5],
    [3, '只看 3 周', 5],
    [5, '整月', 5],
    [8, '整月', 5],
  ])('with %i weeks stored the row count shows "%s" among %i options', (weeks, shown, count) => {
    settings().updateDisplaySettings({ weeks });
    show();
    const list = select('显示行数');
    expect(list.selectedOptions[0].textContent).toBe(shown);
    expect(list.options).toHaveLength(count);
  });

  it('keeps a stored count beyond the list until another option is chosen', () => {
    settings().updateDisplaySettings({ weeks: 6 });
    show();
    expect(settings().weeks).toBe(6);
    fireEvent.change(select('显示行数'), { target: { value: '2' } });
    expect(settings().weeks).toBe(2);
  });

  it('"恢复默认" resets every setting, modules, weather, close-to-quit and hot key included, but not the sound', () => {
    localStorage.setItem('calendar.reminderSound', 'notification.mp3');
    settings().updateDisplaySettings({
      cellFontSize: 17,
      showNotes: true,
      dailyDigest: true,
      digestTime: '21:05',
      showWeather: true,
      weatherCity: { name: '杭州', lat: 30.27, lon: 120.15 },
      autoPostpone: true,
      closeToQuit: true,
      quickAddHotkey: 'ctrl+shift+d',
    });
    show();
    fireEvent.click(screen.getByRole('button', { name: '恢复默认' }));
    expect(pickDisplaySettings(settings())).toEqual(defaultSettings());
    expect(JSON.parse(localStorage.getItem('calendar.displaySettings')!)).toEqual(defaultSettings());
    expect(localStorage.getItem('calendar.reminderSound')).toBe('notification.mp3');
    expect(screen.getByRole('dialog', { name: '日历显示' })).toBeInTheDocument();
    expect(screen.getByText('11px')).toBeInTheDocument();
  });
});
