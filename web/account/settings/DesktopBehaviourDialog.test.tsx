import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useHotkeyStatus } from '../../core/services/hotkeyStatus';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { DesktopBehaviourDialog } from './DesktopBehaviourDialog';

const settings = () => useDisplaySettingsStore.getState();
const hotkeyList = () => screen.getByRole('combobox', { name: /快速添加全局热键/ }) as HTMLSelectElement;

describe('DesktopBehaviourDialog', () => {
  beforeEach(() => {
    localStorage.clear();
    settings().resetDisplaySettings();
    useHotkeyStatus.setState({ hotkeyError: null });
  });

  it('offers the four keys in order and writes both settings at once', () => {
    render(<DesktopBehaviourDialog onClose={vi.fn()} />);
    expect([...hotkeyList().options].map((o) => o.textContent)).toEqual([
      'Alt + Shift + C',
      'Alt + Shift + D',
      'Ctrl + Shift + C',
      'Ctrl + Shift + D',
    ]);
    fireEvent.change(hotkeyList(), { target: { value: 'ctrl+shift+d' } });
    fireEvent.click(screen.getByText('关闭窗口即退出'));
    expect(settings()).toMatchObject({ quickAddHotkey: 'ctrl+shift+d', closeToQuit: true });
  });

  it('shows the host refusal of the key in red under the list until a later key registers', () => {
    render(<DesktopBehaviourDialog onClose={vi.fn()} />);
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => useHotkeyStatus.setState({ hotkeyError: '注册热键失败（可能被其它应用占用）：BadAccess' }));
    expect(screen.getByRole('alert')).toHaveTextContent('注册热键失败（可能被其它应用占用）：BadAccess');
    act(() => useHotkeyStatus.setState({ hotkeyError: null }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
