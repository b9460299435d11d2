import type { ReactNode } from 'react';
import { Backdrop } from './Backdrop';
import { useEscapeLayer } from './escapeLayers';
import { ErrorBoundary } from './ErrorBoundary';
import { Icon } from './Icon';
import type { IconName } from './icons';
import { SHEET_BODY_CLASS, SHEET_LAYER_CLASS, SHEET_PANEL_CLASS, SheetHead, useSheetDrag } from './Sheet';
import { useIsMobile } from './useIsMobile';
import { OverlayLayer } from './OverlayLayer';

export interface DialogFrameProps {
  title: string;
  /** The header's icon and its colour classes (desktop only; the sheet shows the title alone). */
  icon?: IconName;
  iconClass?: string;
  /** The card's width limit on the desktop, e.g. "max-w-sm". */
  widthClass: string;
  onClose: () => void;
  /** Buttons at the right of the card's header; the sheet, whose header has no room, puts them above the content. */
  actions?: ReactNode;
  /** What Escape does on the card (the sheet always closes); without it the card only holds the key. */
  onEscape?: () => void;
  /** False keeps the card on the mobile layout too. */
  sheet?: boolean;
  children: ReactNode;
}

/**
 * The frame of a dialog: a bottom sheet on the mobile layout, else a centred card over a dimmed
 * window whose click closes it. The card is a layer even without an Escape of its own: an
 * Escape meant for it must not close a panel lying beneath. Both layouts are one tree with the
 * content at the same place, so a window crossing between them keeps what is typed in it.
 */
export function DialogFrame({ title, icon, iconClass = '', widthClass, onClose, actions, onEscape, sheet = true, children }: DialogFrameProps) {
  const mobile = useIsMobile() && sheet;
  const drag = useSheetDrag(onClose);
  useEscapeLayer(mobile ? onClose : (onEscape ?? null));
  const named = { role: 'dialog', 'aria-modal': true, 'aria-label': title } as const;
  return (
    <OverlayLayer className={mobile ? SHEET_LAYER_CLASS : 'flex items-center justify-center p-3'} {...(mobile ? named : {})}>
      <Backdrop {...(mobile ? { 'data-sheet-backdrop': '' } : { 'data-dialog-backdrop': '' })} onClick={onClose} />
      <div
        className={mobile ? 'relative w-full' : 'contents'}
        style={mobile ? drag.style : undefined}
        data-sheet-panel={mobile ? '' : undefined}
      >
        <div
          {...(mobile ? {} : named)}
          className={
            mobile ? SHEET_PANEL_CLASS : `card dialog-in relative flex max-h-[calc(100dvh-1.5rem)] w-full flex-col overflow-hidden ${widthClass}`
          }
        >
          {mobile ? (
            <SheetHead title={title} onClose={onClose} drag={drag} />
          ) : (
            <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-4 py-3">
              {icon ? <Icon name={icon} className={iconClass} /> : null}
              <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-slate-800">{title}</h2>
              {actions}
              <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
                <Icon name="close" />
              </button>
            </div>
          )}
          <div className={mobile ? SHEET_BODY_CLASS : 'min-h-0 flex-1 overflow-y-auto overscroll-contain p-4'}>
            {mobile && actions ? <div className="mb-2 flex justify-end">{actions}</div> : null}
            <ErrorBoundary place="dialog" onClose={onClose}>
              {children}
            </ErrorBoundary>
          </div>
        </div>
      </div>
    </OverlayLayer>
  );
}
