import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useUiStore } from '../../core/stores/uiStore';
import { AccountMenu } from './AccountMenu';

const toggle = () => screen.getByRole('button', { name: '账户菜单' });
const menu = () => screen.queryByRole('menu', { name: '账户' });
const press = (el: Element) => {
  fireEvent.mouseDown(el);
  fireEvent.click(el);
};

function show(username: string | null = 'tester') {
  const calls = { password: vi.fn(), logout: vi.fn() };
  render(
    <div>
      <p>页面其它地方</p>
      <AccountMenu username={username} onChangePassword={calls.password} onLogout={calls.logout} />
    </div>,
  );
  return calls;
}

describe('AccountMenu', () => {
  beforeEach(() => {
    localStorage.clear();
    useDisplaySettingsStore.getState().resetDisplaySettings();
    useUiStore.setState({ accountOpen: false });
  });

  it('closes on a press outside without acting, on a second click of its button, and on no key', () => {
    const calls = show();
    // The press that opened it counts for that press only: the next one outside closes it.
    press(toggle());
    press(screen.getByText('页面其它地方'));
    expect(menu()).toBeNull();

    press(toggle());
    expect(toggle()).toHaveAttribute('aria-expanded', 'true');
    fireEvent.keyDown(window, { key: 'Escape' });
    press(menu()!);
    expect(menu()).not.toBeNull();

    press(screen.getByText('页面其它地方'));
    expect(menu()).toBeNull();
    expect(calls.password).not.toHaveBeenCalled();
    expect(calls.logout).not.toHaveBeenCalled();

    press(toggle());
    press(toggle());
    expect(menu()).toBeNull();
  });

  it('keeps the menu and a settings dialog open on presses inside the dialog, and drops the dialog with the menu', () => {
    show();
    press(toggle());
    press(within(menu()!).getByRole('button', { name: '设置' }));
    press(screen.getByRole('button', { name: '功能模块' }));
    const dialog = screen.getByRole('dialog', { name: '功能模块' });
    press(within(dialog).getByText('笔记'));
    expect(useDisplaySettingsStore.getState().showNotes).toBe(true);
    expect(menu()).not.toBeNull();

    press(document.querySelector('[data-settings-backdrop]')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(menu()).not.toBeNull();

    press(within(menu()!).getByRole('button', { name: '设置' }));
    press(screen.getByRole('button', { name: '日历显示' }));
    press(toggle());
    expect(menu()).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['账户设置', () => expect(useUiStore.getState().accountOpen).toBe(true)],
    ['修改密码', (calls: ReturnType<typeof show>) => expect(calls.password).toHaveBeenCalledTimes(1)],
    ['退出', (calls: ReturnType<typeof show>) => expect(calls.logout).toHaveBeenCalledTimes(1)],
  ])('"%s" closes the menu, then acts', (item, acted) => {
    const calls = show();
    press(toggle());
    press(screen.getByRole('menuitem', { name: item }));
    expect(menu()).toBeNull();
    acted(calls);
  });

  it('shows only the badge and the chevron without a user name', () => {
    show(null);
    expect(toggle()).toHaveTextContent(/^$/);
    show('小明');
    expect(screen.getAllByRole('button', { name: '账户菜单' })[1]).toHaveTextContent('小明');
  });
});
