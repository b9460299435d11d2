// The waiting sync conflicts, one card per record: keep the server's version (already stored
// and shown) or send mine again. It cannot be dismissed; it goes away with the last entry.
import { useCallback, useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import type { EntityKind } from '../../core/db/types';
import { entryOf } from '../../core/domain/lookup';
import { useConflictStore, type ConflictChoice, type ConflictEntry } from '../../core/stores/conflictStore';
import { ENTITY_LABELS } from '../../core/sync/conflicts';
import { Backdrop } from '../ui/Backdrop';
import { useEscapeLayer } from '../ui/escapeLayers';
import { useFocusTrap } from '../ui/focusTrap';
import { OverlayLayer } from '../ui/OverlayLayer';
import { conflictFieldLabel, showConflictValue, type ShownValue } from './conflictValues';
import { BothSides } from './BothSides';
import { useQuestionWorkspaces } from './questionWorkspaces';

export const conflictEntityLabels: Readonly<Record<EntityKind, string>> = ENTITY_LABELS;

export interface ConflictEntryCardProps {
  entry: ConflictEntry;
  onResolve: (id: string, choice: ConflictChoice) => Promise<void>;
  /** A failure of an earlier attempt on this entry, shown until the next press. */
  error?: string | null;
}

/** One side's value: its swatch, if a colour, and its text, kept on its lines. */
function SideValue({ shown }: { shown: ShownValue }) {
  return (
    <>
      {shown.swatch ? (
        <span
          className="inline-block size-3.5 rounded-full border border-black/10 align-[-2px]"
          style={{ backgroundColor: shown.swatch }}
          role="img"
          aria-label={`颜色 ${shown.swatch}`}
          data-conflict-swatch={shown.swatch}
        />
      ) : null}
      {shown.text ? <span className="whitespace-pre-line">{shown.text}</span> : null}
    </>
  );
}

export function ConflictEntryCard({ entry, onResolve, error: earlierError = null }: ConflictEntryCardProps) {
  const named = useQuestionWorkspaces(
    entry.fields.filter((conflict) => conflict.field === 'sub_account_id').flatMap((conflict) => [conflict.ours, conflict.theirs]),
  );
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
            <div className="mb-1 text-xs font-medium text-slate-500">{conflictFieldLabel(entry.entity, conflict.field)}</div>
            <BothSides
              mine={<SideValue shown={showConflictValue(entry.entity, conflict.field, conflict.ours, { ...named, record: entry.ours })} />}
              theirs={<SideValue shown={showConflictValue(entry.entity, conflict.field, conflict.theirs, { ...named, record: entry.theirs })} />}
            />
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

  // It cannot be dismissed, and an Escape must not close what lies beneath it either, even a
  // dialog opened after it.
  const open = list.length > 0;
  useEscapeLayer(null, open, true);
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, open);
  if (!open) return null;

  // The topmost layer, over whatever dialog, panel or menu is open: the question is about records
  // those may be showing. A press in it is not a press outside a menu beneath (useOutsidePress),
  // and a press on its dim layer keeps the focus where it is.
  return (
    <OverlayLayer
      layer="question"
      className="flex items-center justify-center p-3 sm:p-4"
      data-conflict-overlay=""
      onMouseDown={(e) => e.stopPropagation()}
    >
      <Backdrop data-conflict-backdrop="" onMouseDown={(e) => e.preventDefault()} />
      <div
        ref={card}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby="sync-conflict-title"
        className="relative flex max-h-[calc(100dvh-1.5rem)] w-full max-w-lg flex-col overflow-hidden dialog-in rounded-2xl border border-slate-200/60 bg-white shadow-pop outline-none sm:max-h-[calc(100dvh-2rem)]"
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
    </OverlayLayer>
  );
}
