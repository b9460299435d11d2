import { useEffect, useRef, type ReactNode } from 'react';
import { useSwipeRow } from './gestures';
import { Icon } from './Icon';

export interface SwipeRowProps {
  onComplete: () => Promise<unknown> | void;
  onDelete: () => Promise<unknown> | void;
  children?: ReactNode;
}

/** A task row of the mobile agenda: swipe left to complete, right to delete. */
export function SwipeRow({ onComplete, onDelete, children }: SwipeRowProps) {
  const contentRef = useRef<HTMLDivElement>(null);
  const completeRef = useRef<HTMLDivElement>(null);
  const deleteRef = useRef<HTMLDivElement>(null);
  // The gesture is attached once; it always reaches the latest handlers through this ref.
  const handlers = useRef({ onComplete, onDelete });
  handlers.current = { onComplete, onDelete };

  useEffect(() => {
    const row = contentRef.current;
    if (!row) return;
    const handle = useSwipeRow(row, {
      onComplete: () => handlers.current.onComplete(),
      onDelete: () => handlers.current.onDelete(),
      completeEl: completeRef.current,
      deleteEl: deleteRef.current,
    });
    return () => handle.destroy();
  }, []);

  return (
    <div className="relative overflow-hidden rounded-xl">
      <div
        ref={deleteRef}
        className="pointer-events-none absolute inset-y-0 left-0 flex w-24 items-center justify-center gap-1 bg-red-500 text-sm font-medium text-white opacity-0"
        aria-hidden="true"
      >
        <Icon name="close" size={16} />
        删除
      </div>
      <div
        ref={completeRef}
        className="pointer-events-none absolute inset-y-0 right-0 flex w-24 items-center justify-center gap-1 bg-brand-600 text-sm font-medium text-white opacity-0"
        aria-hidden="true"
      >
        完成
        <Icon name="check" size={16} />
      </div>
      <div ref={contentRef} className="relative touch-pan-y bg-white" data-swipe-content="">
        {children}
      </div>
    </div>
  );
}
