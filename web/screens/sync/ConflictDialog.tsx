// The waiting sync conflicts, one card per record: keep the server's version (already stored
// and shown) or send mine again. It cannot be dismissed; it goes away with the last entry.
import { useCallback, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import type { EntityKind } from '../../core/db/types';
import { entryOf } from '../../core/domain/lookup';
import { useConflictStore, type ConflictChoice, type ConflictEntry } from '../../core/stores/conflictStore';
import { ENTITY_LABELS } from '../../core/sync/conflicts';
import { DELETE_FIELD } from '../../core/sync/merge';
import { useEscapeLayer } from '../ui/escapeLayers';

export const conflictEntityLabels: Readonly<Record<EntityKind, string>> = ENTITY_LABELS;

export const conflictFieldLabels: Readonly<Record<string, string>> = {
  date: '日期',
  content: '内容',
  completed: '完成',
  sort_order: '排序',
  priority: '优先级',
  time: '时间',
  title: '标题',
  target_date: '目标日期',
  rules: '规则',
  color: '颜色',
  trigger_at: '提醒时间',
  schedule: '打卡节奏',
  archived: '归档',
  pinned: '置顶',
  name: '名称',
  weekday: '星期',
  period: '节次',
  start_time: '开始时间',
  end_time: '结束时间',
  location: '地点',
  teacher: '教师',
  week_pattern: '单双周',
  sub_account_id: '子工作空间',
  icon: '图标',
  weekly_target: '每周目标',
  [DELETE_FIELD]: '删除',
};

export function conflictFieldLabel(field: string): string {
  return entryOf(conflictFieldLabels, field) ?? field;
}

function itemText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function formatConflictValue(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'boolean') return value ? '是' : '否';
  if (Array.isArray(value)) return value.map(itemText).join(', ');
  return itemText(value);
}

export interface ConflictEntryCardProps {
  entry: ConflictEntry;
  onResolve: (id: string, choice: ConflictChoice) => Promise<void>;
  /** A failure of an earlier attempt on this entry, shown until the next press. */
  error?: string | null;
}

export function ConflictEntryCard({ entry, onResolve, error: earlierError = null }: ConflictEntryCardProps) {
  const [busy, setBusy] = useState(false);
  const [ownError, setError] = useState<string | null>(null);
  const error = ownError ?? earlierError;

  const press = async (choice: ConflictChoice) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await onResolve(entry.id, choice);
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <li className="rounded-xl border border-slate-200 p-3" data-conflict-id={entry.id}>
      <div className="mb-2 flex items-center gap-2">
        <span className="rounded bg-amber-100 px-1.5 py-0.5 text-xs font-medium text-amber-700">
          {entryOf(conflictEntityLabels, entry.entity) ?? entry.entity}
        </span>
        <span className="truncate text-sm text-slate-700">{entry.summary || '(无标题)'}</span>
      </div>
      <div className="mb-3 space-y-2">
        {entry.fields.map((conflict) => (
          <div key={conflict.field} className="rounded-lg bg-slate-50/70 p-2" data-conflict-field={conflict.field}>
            <div className="mb-1 text-xs font-medium text-slate-500">{conflictFieldLabel(conflict.field)}</div>
            <div className="grid grid-cols-2 gap-2 text-xs">
              <div className="min-w-0">
                <div className="mb-0.5 text-slate-400">我的</div>
                <div className="rounded bg-brand-50 px-1.5 py-0.5 break-words text-brand-700" data-conflict-side="mine">
                  {formatConflictValue(conflict.ours)}
                </div>
              </div>
              <div className="min-w-0">
                <div className="mb-0.5 text-slate-400">服务器</div>
                <div className="rounded bg-slate-100 px-1.5 py-0.5 break-words text-slate-700" data-conflict-side="theirs">
                  {formatConflictValue(conflict.theirs)}
                </div>
              </div>
            </div>
          </div>
        ))}
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          className="flex min-h-11 flex-1 items-center justify-center rounded-lg bg-brand-600 px-3 py-1.5 text-xs font-medium text-white hover:bg-brand-700 disabled:opacity-50 sm:min-h-0"
          disabled={busy}
          onClick={() => void press('mine')}
        >
          {busy ? '处理中…' : '用我的'}
        </button>
        <button
          type="button"
          className="flex min-h-11 flex-1 items-center justify-center rounded-lg border border-slate-200 px-3 py-1.5 text-xs text-slate-600 hover:bg-slate-50 disabled:opacity-50 sm:min-h-0"
          disabled={busy}
          onClick={() => void press('theirs')}
        >
          保留（服务器版本）
        </button>
      </div>
      {error !== null ? <div className="mt-2 text-xs text-rose-600">应用失败：{error}</div> : null}
    </li>
  );
}

export function SyncConflictDialog() {
  const list = useConflictStore((s) => s.list);
  const resolveEntry = useConflictStore((s) => s.resolve);
  // The store takes an entry off the list the moment it is resolved, which unmounts its card;
  // a failed "mine" puts it back as a new card, so the failure text is kept here to reach it.
  const [failures, setFailures] = useState<Record<string, string>>({});

  const onResolve = useCallback(
    async (id: string, choice: ConflictChoice) => {
      setFailures((held) => {
        if (!(id in held)) return held;
        const { [id]: _dropped, ...rest } = held;
        return rest;
      });
      try {
        await resolveEntry(id, choice);
      } catch (failure) {
        setFailures((held) => ({ ...held, [id]: errorMessage(failure) }));
        throw failure;
      }
    },
    [resolveEntry],
  );

  // It cannot be dismissed, and an Escape must not close what lies beneath it either.
  useEscapeLayer(null, list.length > 0);
  if (list.length === 0) return null;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-3 sm:p-4" data-conflict-overlay="">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="sync-conflict-title"
        className="flex max-h-[calc(100dvh-1.5rem)] w-full max-w-lg flex-col overflow-hidden dialog-in rounded-2xl border border-slate-200/60 bg-white shadow-pop sm:max-h-[calc(100dvh-2rem)]"
      >
        <div className="shrink-0 border-b border-slate-100 px-4 py-3 sm:px-5">
          <h2 id="sync-conflict-title" className="text-base font-semibold text-slate-800">
            同步冲突（{list.length}）
          </h2>
          <p className="mt-0.5 text-xs text-slate-500">
            以下条目在另一设备上也被修改。默认已保留服务器版本，你可以选择用自己的版本覆盖。
          </p>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3 sm:px-5">
          <ul className="space-y-3">
            {list.map((entry) => (
              <ConflictEntryCard key={entry.id} entry={entry} onResolve={onResolve} error={failures[entry.id] ?? null} />
            ))}
          </ul>
        </div>
        <div className="shrink-0 border-t border-slate-100 px-4 py-3 sm:px-5">
          <p className="text-xs text-slate-400">「用我的」会把你的版本重新同步到服务器并覆盖；「保留」则采用服务器版本。</p>
        </div>
      </div>
    </div>
  );
}
