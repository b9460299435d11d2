import { useRef, useState, type CSSProperties, type ReactNode, type TouchEvent } from 'react';
import { Backdrop } from './Backdrop';
import { useEscapeLayer } from './escapeLayers';
import { prefersReducedMotion } from './gestures';
import { ErrorBoundary } from './ErrorBoundary';
import { Icon } from './Icon';
import { OverlayLayer } from './OverlayLayer';

/** A downward drag longer than this closes the sheet. */
export const sheetDismissPx = 80;

/** The sheet's layer: the panel sits at the bottom of the window. */
export const SHEET_LAYER_CLASS = 'flex flex-col justify-end';
/** The panel itself, and its scrolling body. */
export const SHEET_PANEL_CLASS = 'dialog-in flex max-h-[85dvh] w-full flex-col rounded-t-2xl bg-white pb-[env(safe-area-inset-bottom)] shadow-pop';
export const SHEET_BODY_CLASS = 'min-h-0 flex-1 overflow-y-auto overscroll-contain px-4 pb-4';

export interface SheetDrag {
  /** The style of the wrapper the drag moves (the panel's entrance animation holds its own transform). */
  style: CSSProperties;
  /** The touch handlers of the handle. */
  handle: {
    onTouchStart: (e: TouchEvent) => void;
    onTouchMove: (e: TouchEvent) => void;
    onTouchEnd: () => void;
    onTouchCancel: () => void;
  };
}

/** Dragging the sheet down by its handle: past `sheetDismissPx` it closes, else it springs back. */
export function useSheetDrag(onClose: () => void): SheetDrag {
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const startY = useRef<number | null>(null);
  const offsetRef = useRef(0);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const reduced = prefersReducedMotion();

  const onTouchStart = (e: TouchEvent) => {
    if (reduced) return;
    startY.current = e.touches[0]?.clientY ?? null;
    setDragging(true);
  };
  const onTouchMove = (e: TouchEvent) => {
    if (startY.current === null) return;
    const y = e.touches[0]?.clientY;
    if (y === undefined) return;
    offsetRef.current = Math.max(0, y - startY.current);
    setOffset(offsetRef.current);
  };
  const onTouchEnd = () => {
    if (startY.current === null) return;
    startY.current = null;
    setDragging(false);
    if (offsetRef.current > sheetDismissPx) {
      onCloseRef.current();
      return;
    }
    offsetRef.current = 0;
    setOffset(0);
  };

  return {
    style: {
      transform: offset > 0 ? `translateY(${offset}px)` : undefined,
      transition: dragging ? 'none' : 'transform 0.2s ease',
    },
    handle: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: onTouchEnd },
  };
}

/** The top of a sheet: its drag handle, and the title with a close button. */
export function SheetHead({ title, onClose, drag }: { title?: string; onClose: () => void; drag: SheetDrag }) {
  return (
    <div className="shrink-0 touch-none select-none" data-sheet-handle="" {...drag.handle}>
      <div className="flex justify-center pt-2 pb-1">
        <div className="h-1.5 w-10 rounded-full bg-slate-300" />
      </div>
      {title ? (
        <div className="flex items-center justify-between gap-2 px-4 pb-2">
          <h2 className="truncate text-base font-semibold text-slate-800">{title}</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
      ) : null}
    </div>
  );
}

export interface SheetProps {
  onClose: () => void;
  title?: string;
  /** Extra classes of the scrolling body. */
  className?: string;
  children?: ReactNode;
}

/** The bottom sheet in which dialogs open on mobile widths. */
export function Sheet({ onClose, title, className = '', children }: SheetProps) {
  const drag = useSheetDrag(onClose);
  useEscapeLayer(onClose);

  return (
    <OverlayLayer className={SHEET_LAYER_CLASS} role="dialog" aria-modal="true" aria-label={title || undefined}>
      <Backdrop data-sheet-backdrop="" onClick={onClose} />
      <div className="relative w-full" style={drag.style} data-sheet-panel="">
        <div className={SHEET_PANEL_CLASS}>
          <SheetHead title={title} onClose={onClose} drag={drag} />
          <div className={`${SHEET_BODY_CLASS} ${className}`}>
            <ErrorBoundary place="dialog" onClose={onClose}>
              {children}
            </ErrorBoundary>
          </div>
        </div>
      </div>
    </OverlayLayer>
  );
}
