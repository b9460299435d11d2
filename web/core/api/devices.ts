// The devices logged in to the account, as the sync server keeps them.
import { apiClient } from './client';
import type { PlatformKind } from '../platform/platform';

export interface DeviceRecord {
  id: string;
  /** May be empty. */
  device_name: string;
  device_type: PlatformKind | string;
  /** Milliseconds since the epoch. */
  last_active_at: number;
  revoked: boolean;
}

export async function listDevices(): Promise<DeviceRecord[]> {
  const res = await apiClient.get('/devices');
  return res.data.data.devices;
}

export async function revokeDevice(id: string): Promise<void> {
  await apiClient.delete(`/devices/${encodeURIComponent(id)}`);
}

/** Answers the name as the server stored it. */
export async function renameThisDevice(name: string): Promise<string> {
  const res = await apiClient.put('/devices/me', { device_name: name });
  return res.data.data.device_name;
}
