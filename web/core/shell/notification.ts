// The host's system notifications. Loaded on first use.
import { invoke } from './invoke';

export type NotificationPermission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body?: string;
}

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke<boolean | null>('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<NotificationPermission> {
  return invoke<NotificationPermission>('plugin:notification|request_permission');
}

export function sendNotification(options: NotificationOptions | string): Promise<void> {
  const opts = typeof options === 'string' ? { title: options } : options;
  return invoke<void>('plugin:notification|notify', { options: opts });
}
