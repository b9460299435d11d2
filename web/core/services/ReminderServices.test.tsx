import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../stores/authStore';
import { useDisplaySettingsStore } from '../stores/displaySettingsStore';
import { useReminderStore } from '../stores/reminderStore';
import { notify } from './notify';
import { ReminderServices } from './ReminderServices';
import { enterHost, leaveHost } from './testing';
import { testReminder } from '../testing/records';

vi.mock('./notify', () => ({
  notify: vi.fn(async () => undefined),
  ensureShellNotificationPermission: vi.fn(async () => true),
}));

describe('ReminderServices', () => {
  const fetchAll = vi.fn(async () => undefined);
  const invoke = vi.fn(async (_cmd: string, _args?: unknown) => null);

  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    fetchAll.mockClear();
    invoke.mockClear();
    vi.mocked(notify).mockClear();
    useReminderStore.setState({
      fetchAll,
      loaded: true,
      reminders: [testReminder('due', { content: '到点了', trigger_at: Date.now() - 1_000 })],
    });
    useDisplaySettingsStore.setState({ showReminder: true, dailyDigest: false });
    useAuthStore.setState({ accessToken: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    leaveHost();
    useAuthStore.setState({ accessToken: null });
  });

  it('runs the engine and loads the list only while logged in with reminders on', () => {
    render(<ReminderServices />);
    expect(notify).not.toHaveBeenCalled();
    expect(fetchAll).not.toHaveBeenCalled();
    act(() => useAuthStore.setState({ accessToken: 'token' }));
    expect(fetchAll).toHaveBeenCalledTimes(1);
    expect(vi.mocked(notify).mock.calls).toEqual([['到点了']]);
    act(() => useDisplaySettingsStore.setState({ showReminder: false }));
    act(() =>
      useReminderStore.setState({ reminders: [testReminder('two', { trigger_at: Date.now() - 1 })] }),
    );
    vi.advanceTimersByTime(60_000);
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it('clears the mobile host’s alarms when reminders stop', async () => {
    enterHost('android', invoke);
    useAuthStore.setState({ accessToken: 'token' });
    const view = render(<ReminderServices />);
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    const pushed = () =>
      invoke.mock.calls.filter(([cmd]) => cmd === 'sync_reminders').map(([, a]) => JSON.parse((a as { payload: string }).payload));
    expect(pushed()).toEqual([{ entries: [] }]); // the one reminder lies in the past
    expect(notify).not.toHaveBeenCalled();
    act(() => useReminderStore.setState({ reminders: [testReminder('later', { trigger_at: Date.now() + 60_000 })] }));
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(pushed()[1].entries).toHaveLength(1);
    act(() => useAuthStore.setState({ accessToken: null }));
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(pushed()[2]).toEqual({ entries: [] });
    view.unmount();
  });
});
