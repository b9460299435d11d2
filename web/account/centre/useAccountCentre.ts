// The account centre's state and steps. It lives as long as the page (closing the screen keeps
// it, so a link generated earlier stays on reopening) but belongs to one login: every change of
// user empties it and closes the screen, and answers that arrive for an earlier user are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { listDevices, renameThisDevice, revokeDevice, type DeviceRecord } from '../../core/api/devices';
import { createFeedToken, feedUrl, getFeedTokenStatus, maskedToken, type FeedTokenStatus } from '../../core/api/feed';
import { useAuthStore } from '../../core/stores/authStore';
import { useUiStore } from '../../core/stores/uiStore';

export const DEVICE_NAME_MAX = 32;

export interface CentreState {
  devices: DeviceRecord[];
  feed: FeedTokenStatus | null;
  /** The whole link, known only right after a generation; never stored. */
  fullLink: string;
  nameInput: string;
  success: string;
  error: string;
  revoking: boolean;
  renaming: boolean;
  generating: boolean;
  confirmOpen: boolean;
}

export const emptyCentre: CentreState = {
  devices: [],
  feed: null,
  fullLink: '',
  nameInput: '',
  success: '',
  error: '',
  revoking: false,
  renaming: false,
  generating: false,
  confirmOpen: false,
};

/** The device name to send, or the message that refuses it. */
export function checkDeviceName(input: string): { name: string } | { error: string } {
  const name = input.trim();
  if (name === '') return { error: '请输入设备名' };
  if ([...name].length > DEVICE_NAME_MAX) return { error: '设备名最多 32 字' };
  return { name };
}

export function useAccountCentre() {
  const open = useUiStore((s) => s.accountOpen);
  const userId = useAuthStore((s) => s.userId);
  const deviceId = useAuthStore((s) => s.deviceId);
  const [state, setState] = useState<CentreState>(emptyCentre);
  const patch = useCallback((p: Partial<CentreState>) => setState((s) => ({ ...s, ...p })), []);
  // Which login the state belongs to; a step applies its answer only while it is unchanged.
  const login = useRef(0);
  const generating = useRef(false);

  const seenUser = useRef(userId);
  /** What the name field held when it last followed the stored name (or the name sent); null: never yet. */
  const followed = useRef<string | null>(null);
  useEffect(() => {
    if (seenUser.current === userId) return;
    seenUser.current = userId;
    followed.current = null;
    login.current += 1;
    generating.current = false;
    setState(emptyCentre);
    useUiStore.getState().closeAccount();
  }, [userId]);

  /** Runs `apply` with the answer unless the user changed meanwhile. */
  const forThisLogin = useCallback(() => {
    const at = login.current;
    return (apply: () => void) => {
      if (login.current === at) apply();
    };
  }, []);

  const load = useCallback(async () => {
    const still = forThisLogin();
    const [devices, feed] = await Promise.allSettled([listDevices(), getFeedTokenStatus()]);
    still(() => {
      if (devices.status === 'rejected') {
        patch({ error: errorMessage(devices.reason) });
        return;
      }
      setState((s) => {
        const next = { ...s, devices: devices.value };
        if (feed.status === 'fulfilled') {
          next.feed = feed.value;
          if (!feed.value.enabled) next.fullLink = '';
        }
        return next;
      });
    });
  }, [forThisLogin, patch]);

  useEffect(() => {
    if (!open || !userId) return;
    patch({ success: '', error: '' });
    void load();
  }, [open, userId, load, patch]);

  // The field follows the stored name whenever that changes, where it still holds what it held
  // when it last followed, or the name sent: what was typed since (during a rename, say) is kept.
  const currentName = state.devices.find((d) => d.id === deviceId)?.device_name;
  useEffect(() => {
    if (currentName === undefined) return;
    const was = followed.current;
    followed.current = currentName;
    setState((s) => (was === null || s.nameInput === was ? { ...s, nameInput: currentName } : s));
  }, [currentName]);

  const rename = async () => {
    const checked = checkDeviceName(state.nameInput);
    if ('error' in checked) {
      patch({ error: checked.error });
      return;
    }
    const still = forThisLogin();
    followed.current = state.nameInput;
    patch({ renaming: true, success: '', error: '' });
    try {
      const stored = await renameThisDevice(checked.name);
      still(() =>
        setState((s) => ({
          ...s,
          devices: s.devices.map((d) => (d.id === deviceId ? { ...d, device_name: stored } : d)),
          success: '设备名已更新',
        })),
      );
    } catch (failure) {
      still(() => patch({ error: errorMessage(failure) }));
    }
    still(() => patch({ renaming: false }));
  };

  const revoke = async (id: string) => {
    if (id === deviceId) {
      patch({ error: '不能下线当前正在使用的设备，请使用退出登录' });
      return;
    }
    const still = forThisLogin();
    patch({ revoking: true, success: '', error: '' });
    try {
      await revokeDevice(id);
      still(() => setState((s) => ({ ...s, devices: s.devices.filter((d) => d.id !== id), success: '设备已下线' })));
    } catch (failure) {
      still(() => patch({ error: errorMessage(failure) }));
    }
    still(() => patch({ revoking: false }));
  };

  const generate = async () => {
    patch({ confirmOpen: false });
    if (generating.current) return;
    generating.current = true;
    const still = forThisLogin();
    patch({ generating: true, success: '', error: '' });
    try {
      const token = await createFeedToken();
      still(() =>
        patch({
          fullLink: feedUrl(token),
          feed: { enabled: true, masked: maskedToken(token) },
          success: '订阅链接已生成，请立即复制保存（仅展示这一次）',
        }),
      );
    } catch (failure) {
      still(() => patch({ error: errorMessage(failure) }));
    }
    still(() => {
      generating.current = false;
      patch({ generating: false });
    });
  };

  const copy = async () => {
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!clipboard) return;
    const still = forThisLogin();
    try {
      await clipboard.writeText(state.fullLink);
      still(() => patch({ success: '订阅链接已复制' }));
    } catch {
      still(() => patch({ error: '复制失败，请手动选中复制' }));
    }
  };

  return {
    open: open && userId !== null,
    state,
    deviceId,
    setNameInput: (nameInput: string) => patch({ nameInput }),
    setConfirmOpen: (confirmOpen: boolean) => patch({ confirmOpen }),
    rename,
    revoke,
    generate,
    copy,
  };
}
