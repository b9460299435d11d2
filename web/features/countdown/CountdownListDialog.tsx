// Every countdown of the selected workspace, with share, edit and delete, and a way to
// start a new one. Rows follow the store's order.
import { useEffect, useState } from 'react';
import type { AnniversaryRecord } from '../../core/db/types';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { ALL_WORKSPACES, inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { CountdownEditor } from './CountdownEditor';
import { CategoryChip, CountdownMeta, DeleteCountdownConfirm, removeCountdown } from './CountdownMeta';
import { ShareImageDialog } from './ShareImageDialog';

export function CountdownListDialog({ onClose }: { onClose: () => void }) {
  const anniversaries = useAnniversaryStore((s) => s.anniversaries);
  const currentId = useWorkspaceStore((s) => s.currentId);
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<AnniversaryRecord | null>(null);
  const [deleteId, setDeleteId] = useState<string | null>(null);
  const [shareTarget, setShareTarget] = useState<AnniversaryRecord | null>(null);

  useEffect(() => {
    useAnniversaryStore.getState().fetchAll().catch(() => undefined);
  }, []);

  const rows = anniversaries.filter((a) => inWorkspace(a, currentId));
  // Looked up at every rendering: a countdown deleted elsewhere takes its question with it.
  const deleteTarget = deleteId === null ? null : (anniversaries.find((a) => a.id === deleteId) ?? null);
  const all = currentId === ALL_WORKSPACES;

  const confirmDelete = async () => {
    if (deleteId !== null) await removeCountdown(deleteId);
    setDeleteId(null);
  };

  return (
    <>
      <DialogFrame
        title="倒数日列表"
        icon="list"
        iconClass="shrink-0 text-brand-600"
        onClose={onClose}
        onEscape={onClose}
        widthClass="max-w-2xl"
        actions={
          <button type="button" className="btn btn-primary min-h-9 px-3" onClick={() => setCreating(true)}>
            <Icon name="plus" size={16} /> 新建
          </button>
        }
        sheet={false}
      >
        {rows.length === 0 ? (
          <div className="flex flex-col items-center rounded-2xl border-2 border-dashed border-slate-200 px-4 py-10 text-center">
            <div className="mb-3 flex size-12 items-center justify-center rounded-2xl bg-slate-100 text-slate-400">
              <Icon name="sparkle" size={22} />
            </div>
            <p className="text-sm font-medium text-slate-700">{all ? '还没有倒数日' : '该工作空间下没有倒数日'}</p>
            <p className="mt-1 text-xs text-slate-400">
              {all ? '点击右上角「新建」，开始记录一个重要日子。' : '切换到「工作空间」或新建一个吧。'}
            </p>
          </div>
        ) : (
          <ul className="space-y-2">
            {rows.map((ann) => (
              <li
                key={ann.id}
                data-countdown-row={ann.id}
                className="flex flex-wrap items-center gap-3 rounded-xl border border-slate-100 p-3 sm:flex-nowrap"
              >
                <CategoryChip ann={ann} size="size-10" />
                <div className="min-w-0 flex-1">
                  <div className="text-sm font-medium break-words text-slate-800">{ann.title}</div>
                  <CountdownMeta ann={ann} />
                </div>
                <div className="ml-auto flex shrink-0 gap-1">
                  <RowButton label="分享" icon="share" tone="text-brand-600" onClick={() => setShareTarget(ann)} />
                  <RowButton label="编辑" icon="edit" tone="text-slate-600" onClick={() => setEditing(ann)} />
                  <RowButton label="删除" icon="close" tone="text-red-500" onClick={() => setDeleteId(ann.id)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </DialogFrame>
      {creating ? <CountdownEditor onClose={() => setCreating(false)} /> : null}
      {editing ? <CountdownEditor editing={editing} onClose={() => setEditing(null)} /> : null}
      {shareTarget ? <ShareImageDialog anniversary={shareTarget} onClose={() => setShareTarget(null)} /> : null}
      <DeleteCountdownConfirm target={deleteTarget} onConfirm={confirmDelete} onCancel={() => setDeleteId(null)} />
    </>
  );
}

function RowButton({ label, icon, tone, onClick }: { label: string; icon: 'share' | 'edit' | 'close'; tone: string; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={`flex size-11 items-center justify-center gap-1 rounded-lg text-sm hover:bg-slate-100 sm:h-9 sm:w-auto sm:px-2.5 ${tone}`}
    >
      <Icon name={icon} size={16} />
      <span className="hidden sm:inline">{label}</span>
    </button>
  );
}
