// The modal frame every settings dialog shares: a dimmed, blurred layer over the page and
// over the menu or sheet that opened it, one centred panel, and two ways out (the backdrop
// and the close button). No key closes it: the settings apply as they change, so there is
// nothing an accidental Escape should throw away or keep. It still holds the key, so the
// sheet beneath it does not close and take the dialog along.
import type { ReactNode } from 'react';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { ErrorBoundary } from '../../screens/ui/ErrorBoundary';
import { Icon } from '../../screens/ui/Icon';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';

export interface SettingsDialogFrameProps {
  title: string;
  onClose: () => void;
  footer?: ReactNode;
  /** A panel no taller than the window whose content scrolls inside it. */
  scroll?: boolean;
  children?: ReactNode;
}

export function SettingsDialogFrame({ title, onClose, footer, scroll = false, children }: SettingsDialogFrameProps) {
  useEscapeLayer(null);
  const panelSize = scroll ? 'flex max-h-[calc(100dvh-1.5rem)] flex-col sm:max-h-[calc(100dvh-2rem)]' : '';
  // A layer of the overlays, so no transformed ancestor (an opening menu, a sheet) can trap the
  // fixed layer; React still counts clicks in it as clicks inside the menu that owns it. The
  // layer scrolls and the panel centres by its margins, so on a short screen a tall panel is
  // scrolled to rather than cut off at both ends.
  return (
    <OverlayLayer layer="settings" className="flex overflow-y-auto overscroll-contain p-3 sm:p-4">
      <Backdrop
        data-settings-backdrop=""
        onClick={(e) => {
          // The host menu or sheet is the dialog's parent in React: the click ends here.
          e.stopPropagation();
          onClose();
        }}
      />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`dialog-in m-auto w-full max-w-sm rounded-2xl border border-slate-200/60 bg-white shadow-pop ${panelSize}`}
        onClick={(e) => e.stopPropagation()}
        data-settings-dialog=""
      >
        <div className="flex shrink-0 items-center justify-between gap-2 px-4 pt-3 pb-2">
          <h2 className="truncate text-base font-semibold text-slate-800">{title}</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div className={`space-y-3 px-4 pb-4 ${scroll ? 'min-h-0 flex-1 overflow-y-auto overscroll-contain' : ''}`}>
          <ErrorBoundary place="dialog" onClose={onClose}>
            {children}
          </ErrorBoundary>
        </div>
        {footer !== undefined && footer !== null ? (
          <div className="flex shrink-0 items-center gap-2 border-t border-slate-100 px-4 py-3">{footer}</div>
        ) : null}
      </div>
    </OverlayLayer>
  );
}

/** The footer button that only closes: every change is saved already. */
export function DoneButton({ onClose }: { onClose: () => void }) {
  return (
    <button type="button" className="btn btn-primary flex-1 px-4 py-2" onClick={onClose}>
      完成
    </button>
  );
}
