// The devices logged in to the account, as the sync server keeps them.
import { apiClient } from './client';
import { entriesOf, idOf, numberOr, objectOf, text } from './reply';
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

export function readDevice(entry: Record<string, unknown>): DeviceRecord | null {
  const id = idOf(entry.id);
  if (id === null) return null;
  return {
    id,
    device_name: text(entry.device_name),
    device_type: text(entry.device_type),
    last_active_at: numberOr(entry.last_active_at, 0),
    revoked: Boolean(entry.revoked),
  };
}

export async function listDevices(): Promise<DeviceRecord[]> {
  const res = await apiClient.get('/devices');
  return entriesOf(objectOf(res.data?.data).devices, readDevice, 'devices');
}

export async function revokeDevice(id: string): Promise<void> {
  await apiClient.delete(`/devices/${encodeURIComponent(id)}`);
}

/** Answers the name as the server stored it. */
export async function renameThisDevice(name: string): Promise<string> {
  const res = await apiClient.put('/devices/me', { device_name: name });
  return text(objectOf(res.data?.data).device_name) || name;
}
