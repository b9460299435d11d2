// Earlier versions of the user's records, kept on this device or on the server, and restoring one.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { FullScreenDialog } from '../frame/FullScreenDialog';
import { loadHistory, restoreFailureText, type HistoryEntry, type HistoryFilter, type HistoryTabName } from './historyEntries';
import { HistoryTab } from './HistoryTab';
import { badgeOf, relativeTime } from './historyText';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';

export interface HistoryDialogProps {
  filter?: HistoryFilter;
  onClose: () => void;
}

const explanations: Record<HistoryTabName, string> = {
  local: '本机在覆盖/删除/修改前自动留存的旧值，可随时恢复。仅保存在本机，其他账号在本机登录时会清空。',
  cloud: '服务端在每次修改/删除前留存的旧值，跨设备可见、可还原。',
};
const loadFailure: Record<HistoryTabName, string> = { local: '读取历史记录失败', cloud: '读取云端历史失败' };
/** Cards fade in one after another, but none waits longer than this. */
const maxFadeDelayS = 0.5;

function Frame({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const mobile = useIsMobile();
  // No key closes the card, but it holds Escape for the menu beneath (the full-screen frame holds its own).
  useEscapeLayer(null, !mobile);
  if (mobile) {
    // An overlay like the card: the menu that opened it may be hidden on narrow screens.
    return (
      <FullScreenDialog title="历史记录" onClose={onClose}>
        <div className="flex flex-col gap-3 p-3 pb-12">{children}</div>
      </FullScreenDialog>
    );
  }
  return (
    <OverlayLayer className="flex items-center justify-center p-3">
      <Backdrop data-history-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="历史记录"
        className="dialog-in flex max-h-[calc(100dvh-1.5rem)] w-full max-w-md flex-col gap-3 rounded-2xl border border-slate-200/60 bg-white p-5 shadow-pop sm:max-h-[calc(100dvh-2rem)]"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between">
          <h2 className="text-base font-semibold text-slate-800">历史记录</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        {children}
      </div>
    </OverlayLayer>
  );
}

export function HistoryDialog({ filter, onClose }: HistoryDialogProps) {
  const [tab, setTab] = useState<HistoryTabName>('local');
  const [lists, setLists] = useState<Record<HistoryTabName, HistoryEntry[]>>({ local: [], cloud: [] });
  const [loading, setLoading] = useState(true);
  const [confirmingKey, setConfirmingKey] = useState<string | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const busyRef = useRef(false);
  const [error, setError] = useState('');
  const lastLoad = useRef(0);
  const entity = filter?.entity;
  const recordId = filter?.recordId;

  // A list that arrives after the dialog closed has nowhere to go.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const load = async (which: HistoryTabName) => {
    const ticket = ++lastLoad.current;
    setLoading(true);
    setError('');
    let entries: HistoryEntry[] | undefined;
    try {
      entries = await loadHistory(which, entity && recordId ? { entity, recordId } : undefined);
    } catch {
      if (open.current) setError(loadFailure[which]);
    }
    if (!open.current) return;
    if (entries) setLists((held) => ({ ...held, [which]: entries }));
    // A later load (another tab) owns the flag now.
    if (ticket === lastLoad.current) setLoading(false);
  };

  // A share that ends takes its records' history off the device: the list shows what is left.
  const endedShares = useWorkspaceStore((state) => state.endedShares);
  useEffect(() => {
    void load(tab);
  }, [tab, entity, recordId, endedShares]);

  const runOperation = async (key: string, work: () => Promise<void>, onFailure: (failure: unknown) => string, after?: () => void) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusyKey(key);
    setError('');
    try {
      await work();
      after?.();
      await load(tab);
    } catch (failure) {
      setError(onFailure(failure));
    } finally {
      busyRef.current = false;
      setBusyKey(null);
    }
  };

  const entries = lists[tab];
  const now = Date.now();
  let content: ReactNode;
  if (loading) {
    content = [0, 1, 2].map((i) => (
      <div key={i} className="flex animate-pulse items-center gap-3 rounded-xl border border-slate-100 p-3" data-history-placeholder="">
        <div className="size-6 rounded bg-slate-100" />
        <div className="flex-1 space-y-2">
          <div className="h-3 w-2/3 rounded bg-slate-100" />
          <div className="h-3 w-1/3 rounded bg-slate-100" />
        </div>
      </div>
    ));
  } else if (entries.length === 0) {
    content = (
      <div className="rounded-xl border border-dashed border-slate-200 px-3 py-8 text-center text-sm text-slate-400">还没有历史记录</div>
    );
  } else {
    content = entries.map((entry, n) => {
      const badge = badgeOf(entry.entity);
      const confirming = confirmingKey === entry.key;
      const busy = busyKey === entry.key;
      return (
        <div
          key={entry.key}
          className="fade-up rounded-xl border border-slate-200 p-3"
          style={{ animationDelay: `${Math.min(n * 0.05, maxFadeDelayS)}s`, animationFillMode: 'both' }}
          data-history-entry={entry.key}
        >
          <div className="flex items-start gap-2.5">
            <span className="text-lg leading-6" aria-hidden="true">
              {badge.mark}
            </span>
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm text-slate-800">{entry.summary}</div>
              <div className="mt-0.5 flex items-center gap-1.5 text-xs text-slate-500">
                {entry.isDelete ? (
                  <span className="badge bg-red-50 text-red-600">已删除</span>
                ) : (
                  <span className="badge bg-slate-100 text-slate-500">修改前</span>
                )}
                <span>
                  {badge.label} · {relativeTime(entry.createdAt, now)}
                </span>
              </div>
            </div>
          </div>
          <div className="mt-2 flex justify-end gap-1.5">
            {entry.remove ? (
              <button
                type="button"
                className="btn btn-ghost px-2.5 py-1 text-xs max-sm:min-h-11"
                disabled={busy}
                onClick={() => void runOperation(entry.key, entry.remove!, () => '删除失败')}
              >
                清除
              </button>
            ) : null}
            {confirming ? (
              <>
                <button type="button" className="btn btn-secondary px-2.5 py-1 text-xs max-sm:min-h-11" disabled={busy} onClick={() => setConfirmingKey(null)}>
                  取消
                </button>
                <button
                  type="button"
                  className="btn btn-primary px-2.5 py-1 text-xs max-sm:min-h-11"
                  disabled={busy}
                  onClick={() => void runOperation(entry.key, entry.restore, restoreFailureText, () => setConfirmingKey(null))}
                >
                  {busy ? '恢复中…' : '确认恢复'}
                </button>
              </>
            ) : (
              <button
                type="button"
                className="btn btn-secondary px-2.5 py-1 text-xs max-sm:min-h-11"
                disabled={busyKey !== null}
                onClick={() => setConfirmingKey(entry.key)}
              >
                恢复
              </button>
            )}
          </div>
        </div>
      );
    });
  }

  return (
    <Frame onClose={onClose}>
      <div className="flex gap-2" role="tablist">
        <HistoryTab active={tab === 'local'} onClick={() => setTab('local')}>
          本机快照
        </HistoryTab>
        <HistoryTab active={tab === 'cloud'} onClick={() => setTab('cloud')}>
          云端历史
        </HistoryTab>
      </div>
      <p className="text-xs leading-5 text-slate-500">{explanations[tab]}</p>
      <div className="min-h-0 flex-1 space-y-2 overflow-y-auto" data-history-list="">
        {content}
      </div>
      {error ? <p className="text-xs text-red-500">{error}</p> : null}
    </Frame>
  );
}
