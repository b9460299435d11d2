import { useEscapeLayer } from './escapeLayers';
import { Backdrop } from './Backdrop';
import { OverlayLayer } from './OverlayLayer';

export interface ConfirmDialogProps {
  open: boolean;
  title?: string;
  message: string;
  confirmText?: string;
  /** null leaves the cancel button out. */
  cancelText?: string | null;
  danger?: boolean;
  busy?: boolean;
  /** The confirm button's text while busy, for a caller that counts its progress. */
  busyText?: string;
  onConfirm: () => void;
  onCancel?: () => void;
}

/** The page's one modal question. It never closes itself: the caller drops `open`. */
export function ConfirmDialog({
  open,
  title,
  message,
  confirmText = '确认',
  cancelText = '取消',
  danger = false,
  busy = false,
  busyText = '处理中…',
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  // While busy the confirmation still holds Escape, so it cannot close what lies beneath.
  useEscapeLayer(onCancel && !busy ? onCancel : null, open);

  if (!open) return null;

  const dismiss = () => {
    if (onCancel && !busy) onCancel();
  };

  return (
    <OverlayLayer layer="notice" className="flex items-center justify-center p-3">
      <Backdrop data-confirm-backdrop="" onClick={dismiss} />
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={title || undefined}
        className="dialog-in w-full max-w-sm rounded-2xl border border-slate-200/60 bg-white p-5 shadow-pop"
        onClick={(e) => e.stopPropagation()}
      >
        {title ? <h2 className="text-base font-semibold text-slate-800">{title}</h2> : null}
        <p className={`text-sm leading-6 text-slate-600 ${title ? 'mt-1.5' : ''}`}>{message}</p>
        <div className="mt-5 flex justify-end gap-2">
          {cancelText !== null ? (
            <button type="button" className="btn btn-secondary px-3.5 py-2" disabled={busy} onClick={onCancel}>
              {cancelText}
            </button>
          ) : null}
          <button
            type="button"
            className={`btn ${danger ? 'btn-danger' : 'btn-primary'} px-4 py-2`}
            disabled={busy}
            onClick={onConfirm}
          >
            {busy ? busyText : confirmText}
          </button>
        </div>
      </div>
    </OverlayLayer>
  );
}
