// The frame the countdown dialogs share: a bottom sheet on phone widths, elsewhere a
// centred card over a dimmed overlay whose click closes it.
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon, type IconName } from '../../screens/ui/Icon';
import { Sheet } from '../../screens/ui/Sheet';
import { useIsMobile } from '../../screens/ui/useIsMobile';

export interface DialogFrameProps {
  title: string;
  /** Shown before the title in the card's header. */
  icon?: IconName;
  onClose: () => void;
  /** Width cap of the card, such as "max-w-md". */
  widthClass: string;
  /** Buttons at the right of the card's header, before the close button. */
  actions?: ReactNode;
  /** Shown above the content in the sheet, where the header has no room for them. */
  sheetActions?: ReactNode;
  /** Escape on the card calls this; without it Escape does nothing there. */
  onEscape?: () => void;
  /** False keeps the card on phone widths too. */
  sheet?: boolean;
  /** Stacks the card above other dialogs. */
  raised?: boolean;
  children: ReactNode;
}

export function DialogFrame({ title, icon, onClose, widthClass, actions, sheetActions, onEscape, sheet = true, raised, children }: DialogFrameProps) {
  const mobile = useIsMobile() && sheet;
  const escapeRef = useRef(onEscape);
  escapeRef.current = onEscape;
  const listens = !mobile && onEscape !== undefined;

  useEffect(() => {
    if (!listens) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') escapeRef.current?.();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [listens]);

  if (mobile) {
    return (
      <Sheet title={title} onClose={onClose}>
        {sheetActions}
        {children}
      </Sheet>
    );
  }
  return createPortal(
    <div className={`fixed inset-0 flex items-center justify-center p-3 sm:p-4 ${raised ? 'z-[60]' : 'z-50'}`}>
      <div className="overlay-in absolute inset-0 bg-slate-900/40 backdrop-blur-sm" data-dialog-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`card dialog-in relative flex max-h-[calc(100dvh-1.5rem)] w-full flex-col overflow-hidden sm:max-h-[calc(100dvh-2rem)] ${widthClass}`}
      >
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-4 py-3">
          {icon ? <Icon name={icon} className="shrink-0 text-brand-600" /> : null}
          <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-slate-800">{title}</h2>
          {actions}
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto overscroll-contain p-4">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
