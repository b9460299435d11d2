// Test support for the stores: putting records straight into a store, as a start-up load would.
import type { TaskRecord } from '../db/types';
import { useAuthStore } from './authStore';
import { groupByDate } from './recordFamily';
import { useTaskStore } from './taskStore';

/** Files the tasks by date into the task store, replacing what it held. */
export function putTasks(list: TaskRecord[]): void {
  useTaskStore.setState({ tasksByDate: groupByDate(list) });
}

/** Logs `userId` in on the device "device-1" with the address tester@example.com. */
export function logIn(userId = 'user-1'): void {
  useAuthStore.setState({
    userId,
    username: 'tester',
    email: 'tester@example.com',
    role: 'user',
    deviceId: 'device-1',
    isAdmin: false,
    accessToken: `access-${userId}`,
    refreshToken: `refresh-${userId}`,
  });
}
