import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/authStore';
import { useClassConfigStore } from '../stores/classConfigStore';
import { useClassStore } from '../stores/classStore';
import { useConflictStore } from '../stores/conflictStore';
import { useFocusStore } from '../stores/focusStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { useSyncStore } from '../stores/syncStore';
import { useTaskStore } from '../stores/taskStore';
import { useWorkspaceStore } from '../stores/workspaceStore';
import {
  testAnniversary,
  testClass,
  testClassConfig,
  testFocus,
  testHabit,
  testReminder,
  testTask,
  testWorkspace,
} from '../testing/records';
import { logoutAndReset } from './logout';

describe('logoutAndReset', () => {
  it("ends the session and empties every store of the user's data, the sync state and the conflict list, also past a broken store", () => {
    useAuthStore.getState().loginWithTokens({
      user_id: 'u1', username: 'a', role: 'user', device_id: 'd', access_token: 't', refresh_token: 'r',
    });
    useTaskStore.setState({ tasksByDate: { '2025-01-01': [testTask('x')] } });
    useAnniversaryStore.setState({ anniversaries: [testAnniversary('a')], loaded: true });
    useReminderStore.setState({ reminders: [testReminder('r')], loaded: true });
    useClassStore.setState({ classes: [testClass('c')], loaded: true });
    useHabitStore.setState({ habits: [testHabit('h')], loaded: true });
    useFocusStore.setState({ byDate: { '2025-01-01': [testFocus('f')] }, loaded: true });
    useWorkspaceStore.setState({ list: [testWorkspace('w1')], currentId: 'w1' });
    useClassConfigStore.setState({ config: testClassConfig() });
    useSyncStore.setState({ lastSyncAt: 99, syncing: true, syncReason: '请先验证邮箱或处理设备限制后再同步' });
    useConflictStore.setState({ list: [{ id: 'task:x' } as never] });
    // One store whose reset throws: the others are still emptied.
    const noteReset = useNoteStore.getState().reset;
    onTestFinished(() => useNoteStore.setState({ reset: noteReset }));
    useNoteStore.setState({
      reset: () => {
        throw new Error('broken store');
      },
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});

    logoutAndReset();

    expect(useAuthStore.getState()).toMatchObject({ userId: null, accessToken: null, refreshToken: null, isAdmin: false });
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    expect(useTaskStore.getState().tasksByDate).toEqual({});
    expect(useAnniversaryStore.getState()).toMatchObject({ anniversaries: [], loaded: false });
    expect(useReminderStore.getState()).toMatchObject({ reminders: [], loaded: false });
    expect(useClassStore.getState()).toMatchObject({ classes: [], loaded: false });
    expect(useHabitStore.getState()).toMatchObject({ habits: [], loaded: false });
    expect(useFocusStore.getState()).toMatchObject({ byDate: {}, loaded: false });
    expect(useWorkspaceStore.getState()).toMatchObject({ list: [], currentId: 'all' });
    expect(useClassConfigStore.getState().config).toBeNull();
    expect(useSyncStore.getState()).toMatchObject({ lastSyncAt: 0, syncing: false, syncReason: null });
    expect(useConflictStore.getState().list).toEqual([]);
    expect(logged).toHaveBeenCalledWith('store reset failed', expect.any(Error));
  });
});
