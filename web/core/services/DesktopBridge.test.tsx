import { act, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatYmd } from '../domain/dates';
import { useAuthStore } from '../stores/authStore';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useUiStore } from '../stores/uiStore';
import { DesktopBridge } from './DesktopBridge';
import { useHotkeyStatus } from './hotkeyStatus';
import { enterHost, leaveHost } from './testing';

function Where() {
  return <div data-testid="path">{useLocation().pathname}</div>;
}

function mount(path = '/notes') {
  return render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <DesktopBridge />
      <Where />
    </MemoryRouter>,
  );
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const invoke = vi.fn(async (cmd: string, _args?: unknown): Promise<unknown> => (cmd === 'plugin:event|listen' ? 7 : null));

function commands(): Array<[string, unknown]> {
  return invoke.mock.calls.map(([cmd, args]) => [cmd, args]);
}

describe('DesktopBridge', () => {
  beforeEach(() => {
    localStorage.clear();
    invoke.mockClear();
    useDisplaySettingsStore.getState().resetDisplaySettings();
    useUiStore.setState({ cmdTaskDate: null });
    useHotkeyStatus.setState({ hotkeyError: null });
    useAuthStore.setState({ accessToken: 'token', userId: 'user-1' });
  });
  afterEach(() => {
    leaveHost();
    useAuthStore.setState({ accessToken: null, userId: null });
  });

  it('sends both settings at start and again when either changes, nothing for other keys', async () => {
    enterHost('desktop', invoke);
    mount();
    await settle();
    expect(commands().filter(([cmd]) => cmd.startsWith('set_'))).toEqual([
      ['set_close_to_quit', { enabled: false }],
      ['set_quick_add_hotkey', { hotkeyId: 'alt+shift+c' }],
    ]);
    invoke.mockClear();
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ closeToQuit: true }));
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ showNotes: false, digestTime: '07:15' }));
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ quickAddHotkey: 'ctrl+shift+d' }));
    expect(commands()).toEqual([
      ['set_close_to_quit', { enabled: true }],
      ['set_quick_add_hotkey', { hotkeyId: 'alt+shift+c' }],
      ['set_close_to_quit', { enabled: true }],
      ['set_quick_add_hotkey', { hotkeyId: 'ctrl+shift+d' }],
    ]);
  });

  it('keeps the host refusal of the hot key until a later key registers, with no stray rejection', async () => {
    enterHost('desktop', invoke);
    const refusal = '注册热键失败（可能被其它应用占用）：BadAccess';
    invoke.mockImplementation(async (cmd: string, args?: unknown) => {
      if (cmd === 'set_quick_add_hotkey' && (args as { hotkeyId: string }).hotkeyId === 'alt+shift+c') throw refusal;
      return cmd === 'plugin:event|listen' ? 7 : null;
    });
    const rejections: unknown[] = [];
    const onRejection = (e: PromiseRejectionEvent) => rejections.push(e.reason);
    window.addEventListener('unhandledrejection', onRejection);
    mount();
    await settle();
    expect(useHotkeyStatus.getState().hotkeyError).toBe(refusal);

    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ closeToQuit: true }));
    await settle();
    expect(useHotkeyStatus.getState().hotkeyError).toBe(refusal);

    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ quickAddHotkey: 'ctrl+shift+d' }));
    await settle();
    expect(useHotkeyStatus.getState().hotkeyError).toBeNull();
    window.removeEventListener('unhandledrejection', onRejection);
    expect(rejections).toEqual([]);
    invoke.mockImplementation(async (cmd: string) => (cmd === 'plugin:event|listen' ? 7 : null));
  });

  it('keeps only the newest answer when an older registration answers last', async () => {
    enterHost('desktop', invoke);
    const answers: Array<{ ok: () => void; fail: (e: string) => void }> = [];
    invoke.mockImplementation((cmd: string) => {
      if (cmd !== 'set_quick_add_hotkey') return Promise.resolve(cmd === 'plugin:event|listen' ? 7 : null);
      return new Promise((ok, fail) => answers.push({ ok: () => ok(null), fail }));
    });
    mount();
    await settle();
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ quickAddHotkey: 'alt+shift+d' }));
    answers[1].ok();
    await settle();
    answers[0].fail('注册热键失败（可能被其它应用占用）：old');
    await settle();
    expect(useHotkeyStatus.getState().hotkeyError).toBeNull();
    invoke.mockImplementation(async (cmd: string) => (cmd === 'plugin:event|listen' ? 7 : null));
  });

  it('opens today on "/" for a quick-add while logged in, and ignores it while logged out', async () => {
    const host = enterHost('desktop', invoke);
    mount('/notes');
    await settle();
    expect(commands()).toContainEqual(['plugin:event|listen', expect.objectContaining({ event: 'quick-add' })]);

    act(() => useAuthStore.setState({ accessToken: null }));
    act(() => host.emit('quick-add'));
    expect(screen.getByTestId('path')).toHaveTextContent('/notes');
    expect(useUiStore.getState().cmdTaskDate).toBeNull();

    act(() => useAuthStore.setState({ accessToken: 'token' }));
    act(() => host.emit('quick-add'));
    expect(screen.getByTestId('path')).toHaveTextContent(/^\/$/);
    expect(useUiStore.getState().cmdTaskDate).toBe(formatYmd(new Date()));
  });

  it('removes a listener whose registration completes after the unmount', async () => {
    const host = enterHost('desktop', invoke);
    let finishListen: (id: number) => void = () => undefined;
    invoke.mockImplementation((cmd: string) =>
      cmd === 'plugin:event|listen' ? new Promise((ok) => (finishListen = ok)) : Promise.resolve(null),
    );
    const view = mount();
    await settle();
    view.unmount();
    finishListen(9);
    await settle();
    expect(commands()).toContainEqual(['plugin:event|unlisten', { event: 'quick-add', eventId: 9 }]);
    expect(host.callbacks.size).toBe(0);
    invoke.mockImplementation(async (cmd: string) => (cmd === 'plugin:event|listen' ? 7 : null));
  });

  it('sends nothing and listens for nothing outside the desktop host', async () => {
    enterHost('android', invoke);
    mount();
    act(() => useDisplaySettingsStore.getState().updateDisplaySettings({ closeToQuit: true }));
    await settle();
    expect(invoke).not.toHaveBeenCalled();
  });
});
