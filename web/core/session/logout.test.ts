import { describe, expect, it, vi } from 'vitest';
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/authStore';
import { useConflictStore } from '../stores/conflictStore';
import { useSyncStore } from '../stores/syncStore';
import { useTaskStore } from '../stores/taskStore';
import { logoutAndReset, registerReset } from './logout';

describe('logoutAndReset', () => {
  it('ends the session and empties every registered store, the sync state and the conflict list', () => {
    useAuthStore.getState().loginWithTokens({
      user_id: 'u1', username: 'a', role: 'user', device_id: 'd', access_token: 't', refresh_token: 'r',
    });
    useTaskStore.setState({ tasksByDate: { '2025-01-01': [{ id: 'x' } as never] } });
    useSyncStore.setState({ lastSyncAt: 99, syncing: true, syncReason: '请先验证邮箱或处理设备限制后再同步' });
    useConflictStore.setState({ list: [{ id: 'task:x' } as never] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    registerReset(() => calls.push('first'));
    registerReset(() => {
      throw new Error('broken store');
    });
    registerReset(() => calls.push('after a broken one'));

    logoutAndReset();

    expect(useAuthStore.getState()).toMatchObject({ userId: null, accessToken: null, refreshToken: null, isAdmin: false });
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    expect(useTaskStore.getState().tasksByDate).toEqual({});
    expect(useSyncStore.getState()).toMatchObject({ lastSyncAt: 0, syncing: false, syncReason: null });
    expect(useConflictStore.getState().list).toEqual([]);
    expect(calls).toEqual(['first', 'after a broken one']);
  });
});
