// The devices logged in to the account: which one is this, when each was last active, and a
// way to log another one out after a question. The parent loads the list and does the revoke.
import { useState } from 'react';
import type { DeviceRecord } from '../../core/api/devices';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { activeAgoText } from './activeAgoText';

export interface DeviceListProps {
  devices: DeviceRecord[];
  currentDeviceId: string | null;
  /** The parent's own request runs: every revoke button waits. */
  busy?: boolean;
  /** Revokes the confirmed device; reports its own outcome and passes a new list. */
  onRevoke: (device: DeviceRecord) => Promise<void>;
  emptyHint?: string;
}

export function revokeQuestion(device: DeviceRecord): string {
  return `确认下线「${device.device_name || '该设备'}」？下线后该设备需要重新登录。`;
}

export function DeviceList({ devices, currentDeviceId, busy = false, onRevoke, emptyHint }: DeviceListProps) {
  const [revokingId, setRevokingId] = useState<string | null>(null);
  const [confirmTarget, setConfirmTarget] = useState<DeviceRecord | null>(null);

  const confirm = async () => {
    const device = confirmTarget;
    if (!device) return;
    setConfirmTarget(null);
    setRevokingId(device.id);
    try {
      await onRevoke(device);
    } finally {
      setRevokingId(null);
    }
  };

  if (devices.length === 0) {
    return <p className="py-2 text-xs text-slate-400">{emptyHint ?? '暂无设备记录'}</p>;
  }

  return (
    <>
      <ul className="divide-y divide-slate-100" data-device-list="">
        {devices.map((device) => {
          const current = device.id === currentDeviceId;
          return (
            <li key={device.id} className="flex items-center gap-3 py-2.5" data-device-id={device.id}>
              <div className="min-w-0 flex-1">
                <div className="flex min-w-0 items-center gap-1.5 text-sm font-medium text-slate-700">
                  <span className="truncate">{device.device_name || '未知设备'}</span>
                  {current ? <span className="shrink-0 text-xs font-normal text-brand-600">本机</span> : null}
                  {device.revoked ? <span className="shrink-0 text-xs font-normal text-slate-400">已下线</span> : null}
                </div>
                <div className="truncate text-xs text-slate-500">
                  {device.device_type || '未知类型'} · {device.revoked ? '已下线' : activeAgoText(device.last_active_at)}
                </div>
              </div>
              {!current && !device.revoked ? (
                <button
                  type="button"
                  className="btn btn-ghost shrink-0 px-2.5 py-1 text-red-600"
                  disabled={busy || revokingId !== null}
                  onClick={() => setConfirmTarget(device)}
                >
                  {revokingId === device.id ? '下线中…' : '下线'}
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <ConfirmDialog
        open={confirmTarget !== null}
        title="下线设备"
        message={confirmTarget ? revokeQuestion(confirmTarget) : ''}
        confirmText="确认下线"
        danger
        onConfirm={() => void confirm()}
        onCancel={() => setConfirmTarget(null)}
      />
    </>
  );
}
