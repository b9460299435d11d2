// The owner's view of one own workspace's shares: invite by e-mail, see who accepted, revoke.
import { useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { isActingEnter } from '../../screens/ui/enterKey';

export interface ShareWorkspaceDialogProps {
  workspaceId: string;
  workspaceName: string;
  onClose: () => void;
}

export function ShareWorkspaceDialog({ workspaceId, workspaceName, onClose }: ShareWorkspaceDialogProps) {
  const ownedShares = useWorkspaceStore((s) => s.ownedShares);
  const invite = useWorkspaceStore((s) => s.invite);
  const revoke = useWorkspaceStore((s) => s.revoke);
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [sent, setSent] = useState(false);
  const [revokeTarget, setRevokeTarget] = useState<string | null>(null);
  const shares = ownedShares.filter((s) => s.workspace_id === workspaceId);
  const address = email.trim();
  // The address invited: one typed into the field during the request stays in it.
  const settleInvite = useTypedDuringSave(email);

  const sendInvite = async () => {
    if (!address || busy) return;
    setBusy(true);
    setError('');
    setSent(false);
    try {
      await settleInvite(() => invite(workspaceId, address), { untyped: () => setEmail('') });
      setSent(true);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const confirmRevoke = async () => {
    if (!revokeTarget || busy) return;
    setBusy(true);
    setError('');
    try {
      await revoke(revokeTarget);
      setRevokeTarget(null);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame title={`共享 · ${workspaceName}`} icon="users" iconClass="shrink-0 text-brand-600" widthClass="max-w-md" onClose={onClose}>
      <div className="space-y-3" data-share-dialog="">
        <p className="text-xs leading-5 text-slate-500">
          被邀请的成员接受后，双方在「{workspaceName}」下建的任务与纪念日互相可见、可编辑； 提醒/笔记/课程/习惯等私人数据不共享。
        </p>
        {/* Stacked on phones, where the placeholder would not fit beside the button. */}
        <div className="flex gap-2 max-sm:flex-col">
          <input
            type="email"
            className="input min-w-0 flex-1"
            aria-label="邀请邮箱"
            placeholder="对方注册邮箱（如 name@example.com）"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={(e) => {
              if (isActingEnter(e)) void sendInvite();
            }}
          />
          <button type="button" className="btn btn-primary shrink-0 gap-1 px-3" disabled={busy || !address} onClick={() => void sendInvite()}>
            <Icon name="plus" size={15} />
            邀请
          </button>
        </div>
        {sent ? <p className="text-xs text-brand-600">邀请已发出，等待对方接受。</p> : null}
        <div>
          <div className="mb-1.5 text-xs font-medium text-slate-500">成员（{shares.length}/5）</div>
          {shares.length === 0 ? (
            <div className="rounded-xl border border-dashed border-slate-200 px-3 py-4 text-center text-xs text-slate-400">还没有邀请任何人。</div>
          ) : (
            <ul className="space-y-1.5">
              {shares.map((share) => (
                <li key={share.id} className="flex items-center gap-2 rounded-xl bg-slate-50 px-3 py-2 text-sm" data-share-row="">
                  <Icon name="user" size={15} className="shrink-0 text-slate-400" />
                  <span className="min-w-0 flex-1 truncate text-slate-700">{share.member_email}</span>
                  {share.status === 'active' ? (
                    <span className="badge bg-brand-50 text-brand-700">已接受</span>
                  ) : (
                    <span className="badge bg-amber-50 text-amber-700">待接受</span>
                  )}
                  <button
                    type="button"
                    className="btn-icon shrink-0"
                    aria-label="撤销共享"
                    data-tip="撤销共享"
                    onClick={() => setRevokeTarget(share.id)}
                  >
                    <Icon name="close" size={14} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        {error ? <p className="text-xs text-red-500">{error}</p> : null}
      </div>
      <ConfirmDialog
        open={revokeTarget !== null}
        title="撤销共享"
        message="撤销后对方将无法再访问该工作空间，其本地数据会被清扫。"
        confirmText="撤销"
        danger
        busy={busy}
        onConfirm={() => void confirmRevoke()}
        onCancel={() => setRevokeTarget(null)}
      />
    </DialogFrame>
  );
}
