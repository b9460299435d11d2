// Changing the account's password: the current one, the new one twice. The login goes on as
// before; the dialog stays until its opener removes it.
import { useState, type ReactNode } from 'react';
import { errorMessage } from '../../core/api/errors';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useAuthStore } from '../../core/stores/authStore';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { Sheet } from '../../screens/ui/Sheet';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { isNewPassword } from '../login/rules';
import { isActingEnter } from '../../screens/ui/enterKey';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';

/** The first message of the checks, in their order; null when all pass. Nothing is trimmed. */
export function passwordProblem(current: string, next: string, again: string): string | null {
  if (current === '') return '请输入原密码';
  if (!isNewPassword(next)) return '新密码需至少 8 位且包含字母和数字';
  if (again !== next) return '两次输入的新密码不一致';
  return null;
}

function Field({ label, placeholder, value, onChange, onEnter }: {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  onEnter?: () => void;
}) {
  return (
    <label className="block">
      <span className="text-sm font-medium text-slate-700">{label}</span>
      <input
        type="password"
        className="input mt-1 py-2"
        placeholder={placeholder}
        autoComplete={label === '原密码' ? 'current-password' : 'new-password'}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (isActingEnter(e) && onEnter) {
            e.preventDefault();
            onEnter();
          }
        }}
      />
    </label>
  );
}

export function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const mobile = useIsMobile();
  // No key closes the card, but it holds Escape for the menu beneath (the sheet has its own).
  useEscapeLayer(null, !mobile);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  // What was typed into the fields during the change stays in them.
  const settle = useTypedDuringSave({ current, next, again });
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    const problem = passwordProblem(current, next, again);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      await settle(() => useAuthStore.getState().changePassword(current, next), {
        untyped: () => {
          setCurrent('');
          setNext('');
          setAgain('');
        },
      });
      setSuccess('密码已更新，下次登录请使用新密码');
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const form: ReactNode = (
    <div className="space-y-3">
      <Field label="原密码" placeholder="请输入原密码" value={current} onChange={setCurrent} />
      <Field label="新密码（至少 8 位，字母 + 数字）" placeholder="设置新密码" value={next} onChange={setNext} />
      <Field label="确认新密码" placeholder="再次输入新密码" value={again} onChange={setAgain} onEnter={() => void submit()} />
      {success ? (
        <p className="flex items-center gap-2 rounded-lg border border-emerald-500/30 bg-emerald-50 px-3 py-2 text-sm text-emerald-700" role="status">
          <Icon name="check" size={16} className="shrink-0" />
          {success}
        </p>
      ) : null}
      {error ? (
        <p className="flex items-center gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600" role="alert">
          <Icon name="alert" size={16} className="shrink-0" />
          {error}
        </p>
      ) : null}
      <button type="button" className="btn btn-primary w-full py-2.5" disabled={busy} onClick={() => void submit()}>
        {busy ? '请稍候…' : '保存新密码'}
      </button>
    </div>
  );

  if (mobile) {
    return (
      <Sheet title="修改密码" onClose={onClose}>
        {form}
      </Sheet>
    );
  }

  return (
    <OverlayLayer className="flex items-center justify-center p-3 sm:p-4">
      <Backdrop data-password-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="修改密码"
        className="dialog-in flex max-h-[calc(100dvh-1.5rem)] w-full max-w-md flex-col rounded-2xl border border-slate-200/60 bg-white shadow-pop sm:max-h-[calc(100dvh-2rem)]"
      >
        <div className="flex shrink-0 items-center justify-between gap-2 px-5 pt-4 pb-2">
          <h2 className="text-base font-semibold text-slate-800">修改密码</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 pb-5">{form}</div>
      </div>
    </OverlayLayer>
  );
}
