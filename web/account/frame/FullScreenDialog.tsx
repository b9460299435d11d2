// A dialog of the phone layout: the whole viewport, with a page header as its only way out, a
// layer of the overlays like every other dialog.
// Escape does nothing here, but the dialog holds it: the sheet that opened it must not close.
import type { ReactNode } from 'react';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { ErrorBoundary } from '../../screens/ui/ErrorBoundary';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';
import { PageHeader } from '../../screens/ui/PageHeader';

export interface FullScreenDialogProps {
  title: ReactNode;
  /** The dialog's name for assistive technology where the title is more than text. */
  label?: string;
  subtitle?: ReactNode;
  /** Default (through the header): back to the calendar. */
  onClose?: () => void;
  actions?: ReactNode;
  footer?: ReactNode;
  /** Added to the scrolling body's classes. */
  className?: string;
  children?: ReactNode;
}

export function FullScreenDialog({ title, label, subtitle, onClose, actions, footer, className = '', children }: FullScreenDialogProps) {
  useEscapeLayer(null);
  return (
    <OverlayLayer className="overlay-in flex flex-col bg-canvas" role="dialog"
      aria-modal="true"
      aria-label={label ?? (typeof title === 'string' ? title : undefined)}
      data-fullscreen-dialog="">
      <div className="shrink-0" style={{ paddingTop: 'env(safe-area-inset-top)' }}>
        <PageHeader title={title} subtitle={subtitle} actions={actions} onBack={onClose} />
      </div>
      <div className={`min-h-0 flex-1 overflow-y-auto ${className}`.trim()} data-dialog-body="">
        <ErrorBoundary place="dialog" onClose={onClose}>
          {children}
        </ErrorBoundary>
      </div>
      {footer !== undefined && footer !== null ? (
        <div
          className="flex shrink-0 items-center justify-end gap-2 border-t border-slate-200/70 bg-white px-4 pt-3"
          style={{ paddingBottom: 'max(0.75rem, env(safe-area-inset-bottom))' }}
          data-dialog-footer=""
        >
          {footer}
        </div>
      ) : null}
    </OverlayLayer>
  );
}
