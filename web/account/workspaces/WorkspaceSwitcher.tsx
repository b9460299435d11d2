// The drop-down that chooses which workspace the screens show, keeps the own sub-workspaces
// (create, delete, share) and answers invitations to other users' workspaces.
import { useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { ALL_WORKSPACES, SHARED_WORKSPACE_DEFAULT_NAME, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { Icon } from '../../screens/ui/Icon';
import { useOutsidePress } from '../../screens/ui/useOutsidePress';
import { ShareWorkspaceDialog } from './ShareWorkspaceDialog';
import { workspaceColor, workspaceColors } from './workspaceColors';
import { isActingEnter } from '../../screens/ui/enterKey';
import { limitedField } from '../../screens/ui/lengthLimit';

/** The longest name a new workspace takes, in UTF-16 code units. */
const workspaceNameMax = 32;
const rowClass = 'flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left text-sm max-sm:min-h-11 hover:bg-slate-100';

export function WorkspaceSwitcher() {
  const list = useWorkspaceStore((s) => s.list);
  const currentId = useWorkspaceStore((s) => s.currentId);
  const pendingShares = useWorkspaceStore((s) => s.pendingShares);
  const [open, setOpen] = useState(false);
  const [manage, setManage] = useState(false);
  const [newName, setNewName] = useState('');
  const [newColor, setNewColor] = useState<string>(workspaceColors[0]);
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null);
  const [shareTarget, setShareTarget] = useState<{ id: string; name: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [error, setError] = useState('');
  // The new workspace's name: what was typed into it during the request stays in it.
  const settleCreate = useTypedDuringSave(newName);
  // Presses inside the switcher's React tree, dialogs in portals included, keep the menu open.
  const pressInside = useOutsidePress(open, () => setOpen(false));

  const selected = currentId === ALL_WORKSPACES ? undefined : list.find((w) => w.id === currentId);
  const select = (id: string) => {
    void useWorkspaceStore.getState().setCurrent(id).catch(() => undefined);
    setManage(false);
    setDeleteTarget(null);
  };

  // A ref as well as the flag: two presses within one frame must start one request.
  const run = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const createWorkspace = () => {
    const name = newName.trim();
    if (!name) return;
    void run(async () => {
      await settleCreate(() => useWorkspaceStore.getState().create({ name, color: newColor }), { untyped: () => setNewName('') });
    });
  };

  // An invitation's buttons wait for its answer; a failed answer shows in the menu.
  const [answering, setAnswering] = useState<ReadonlySet<string>>(new Set());
  const answer = async (shareId: string, accept: boolean) => {
    setAnswering((ids) => new Set(ids).add(shareId));
    try {
      await useWorkspaceStore.getState().respondInvite(shareId, accept);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setAnswering((ids) => {
        const next = new Set(ids);
        next.delete(shareId);
        return next;
      });
    }
  };

  const removeWorkspace = () => {
    const target = deleteTarget;
    if (!target) return;
    void run(async () => {
      await useWorkspaceStore.getState().remove(target);
      setDeleteTarget(null);
    });
  };

  return (
    <div className="relative max-sm:flex-1" onMouseDownCapture={pressInside} data-workspace-switcher="">
      <button
        type="button"
        className="btn btn-ghost w-full max-w-[12rem] gap-1.5 px-2.5 py-1.5 text-sm max-sm:min-h-11 max-sm:max-w-none"
        data-tip="切换工作空间"
        aria-expanded={open}
        data-active={open ? 'true' : undefined}
        onClick={() => setOpen((v) => !v)}
      >
        <span
          className={`size-2 shrink-0 rounded-full ${selected ? '' : 'invisible'}`}
          style={{ backgroundColor: workspaceColor(selected?.color) }}
          aria-hidden="true"
        />
        <Icon name="folder" size={15} className="shrink-0" />
        <span className="min-w-0 truncate">{selected ? selected.name : '工作空间'}</span>
        <Icon name="chevronDown" size={14} className="shrink-0 text-slate-400" />
      </button>

      {open ? (
        <div
          className="absolute top-full left-0 z-50 mt-1 max-h-[calc(100vh-8rem)] w-56 overflow-y-auto rounded-xl border border-slate-200 bg-white p-1.5 shadow-pop sm:right-0 sm:left-auto"
          role="menu"
          data-workspace-menu=""
        >
          <button
            type="button"
            className={`${rowClass} ${currentId === ALL_WORKSPACES ? 'font-semibold text-brand-600' : 'text-slate-700'}`}
            onClick={() => select(ALL_WORKSPACES)}
          >
            <Icon name="list" size={15} className="shrink-0" />
            工作空间
          </button>
          {list.map((w) => {
            const own = !w.shared_from;
            return (
              <div key={w.id} className="flex items-center gap-1" data-workspace-row={w.name}>
                <button
                  type="button"
                  className={`${rowClass} min-w-0 flex-1 ${w.id === currentId ? 'font-semibold text-brand-600' : 'text-slate-700'}`}
                  title={own ? undefined : `由 ${w.shared_from} 共享给你`}
                  onClick={() => select(w.id)}
                >
                  <span className="size-2 shrink-0 rounded-full" style={{ backgroundColor: workspaceColor(w.color) }} aria-hidden="true" />
                  <span className="min-w-0 truncate">{w.name}</span>
                  {own ? null : <span className="badge shrink-0 bg-sky-50 text-sky-600">共享</span>}
                </button>
                {manage && own ? (
                  <>
                    <button
                      type="button"
                      className="btn-icon shrink-0"
                      aria-label="共享管理"
                      data-tip="共享管理"
                      onClick={() => setShareTarget({ id: w.id, name: w.name })}
                    >
                      <Icon name="users" size={14} />
                    </button>
                    <button
                      type="button"
                      className="btn-icon shrink-0"
                      aria-label="删除子工作空间"
                      data-tip="删除子工作空间"
                      onClick={() => setDeleteTarget(w.id)}
                    >
                      <Icon name="close" size={14} />
                    </button>
                  </>
                ) : null}
              </div>
            );
          })}

          {pendingShares.length ? (
            <div className="mt-1 border-t border-slate-100 pt-1.5" data-workspace-invites="">
              <div className="px-2.5 pb-1 text-xs font-medium text-slate-500">待处理邀请（{pendingShares.length}）</div>
              {pendingShares.map((share) => (
                <div key={share.id} className="rounded-lg px-2.5 py-1.5 text-sm" data-invite-row="">
                  <div className="truncate text-slate-800">{share.workspace_name || SHARED_WORKSPACE_DEFAULT_NAME}</div>
                  <div className="truncate text-xs text-slate-500">来自 {share.owner_email}</div>
                  <div className="mt-1 flex gap-1.5">
                    <button
                      type="button"
                      className="btn btn-primary px-2.5 py-1 text-xs"
                      disabled={answering.has(share.id)}
                      onClick={() => void answer(share.id, true)}
                    >
                      接受
                    </button>
                    <button
                      type="button"
                      className="btn btn-secondary px-2.5 py-1 text-xs"
                      disabled={answering.has(share.id)}
                      onClick={() => void answer(share.id, false)}
                    >
                      拒绝
                    </button>
                  </div>
                </div>
              ))}
            </div>
          ) : null}

          <div className="mt-1 border-t border-slate-100 pt-1">
            <button
              type="button"
              className={`${rowClass} text-slate-600`}
              onClick={() => {
                setManage((v) => !v);
                setDeleteTarget(null);
              }}
            >
              <Icon name={manage ? 'check' : 'edit'} size={15} className="shrink-0" />
              {manage ? '完成' : '管理子空间'}
            </button>
          </div>

          {manage ? (
            <div className="space-y-2 px-1.5 pt-1.5 pb-1" data-workspace-create="">
              <input
                className="input w-full text-sm"
                placeholder="新工作空间名（如：工作）"
                {...limitedField(newName, workspaceNameMax, setNewName)}
                onKeyDown={(e) => {
                  if (isActingEnter(e)) createWorkspace();
                }}
              />
              {/* Eight swatches fit the menu's one line only this close together. */}
              <div className="flex flex-wrap gap-1 max-sm:gap-1.5">
                {workspaceColors.map((color) => (
                  <button
                    key={color}
                    type="button"
                    aria-label={`颜色 ${color}`}
                    aria-pressed={color === newColor}
                    className={`size-5 rounded-full transition-transform max-sm:size-8 ${
                      color === newColor ? 'scale-110 ring-2 ring-slate-400 ring-offset-1' : ''
                    }`}
                    style={{ backgroundColor: color }}
                    onClick={() => setNewColor(color)}
                  />
                ))}
              </div>
              <button type="button" className="btn btn-primary w-full py-1.5 text-sm" disabled={busy || !newName.trim()} onClick={createWorkspace}>
                新建
              </button>
            </div>
          ) : null}

          {error ? <p className="px-2.5 py-1 text-xs text-red-500">{error}</p> : null}
        </div>
      ) : null}

      <ConfirmDialog
        open={deleteTarget !== null}
        title="删除子工作空间"
        message="确认删除该子工作空间？删除后其中的内容仍保留在「工作空间」下，共享将一并撤销。"
        confirmText="删除"
        danger
        busy={busy}
        onConfirm={removeWorkspace}
        onCancel={() => setDeleteTarget(null)}
      />
      {shareTarget ? (
        <ShareWorkspaceDialog workspaceId={shareTarget.id} workspaceName={shareTarget.name} onClose={() => setShareTarget(null)} />
      ) : null}
    </div>
  );
}
