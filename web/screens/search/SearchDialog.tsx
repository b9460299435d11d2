import { useEscapeLayer } from '../ui/escapeLayers';
import { ErrorBoundary } from '../ui/ErrorBoundary';
import { Icon } from '../ui/Icon';
import { PageHeader } from '../ui/PageHeader';
import { useIsMobile } from '../ui/useIsMobile';
import { SearchPanel } from './SearchPanel';
import { Backdrop } from '../ui/Backdrop';
import { OverlayLayer } from '../ui/OverlayLayer';

/** The calendar page's search: full screen on the mobile layout, a centred card on the desktop. */
export function SearchDialog({ onClose }: { onClose: () => void }) {
  const mobile = useIsMobile();
  // Escape anywhere in the window closes the search, also from inside its field; while an input
  // method composes, the key is the input method's.
  useEscapeLayer(onClose);
  if (mobile) {
    return (
      <OverlayLayer className="flex flex-col bg-canvas" role="dialog" aria-modal="true" aria-label="全局搜索">
        <PageHeader
          title={
            <>
              <Icon name="search" />
              全局搜索
            </>
          }
          onBack={onClose}
        />
        <div className="flex min-h-0 flex-1 flex-col gap-2 px-3 pt-3">
          <ErrorBoundary place="dialog" onClose={onClose}>
            <SearchPanel bodyClass="min-h-0 flex-1 overflow-y-auto pb-[max(1rem,env(safe-area-inset-bottom))]" />
          </ErrorBoundary>
        </div>
      </OverlayLayer>
    );
  }
  return (
    <OverlayLayer className="flex items-center justify-center p-3">
      <Backdrop data-dialog-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="全局搜索"
        className="card dialog-in relative flex max-h-[min(40rem,calc(100dvh-1.5rem))] w-full max-w-xl flex-col overflow-hidden"
      >
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-4 py-3">
          <Icon name="search" className="text-brand-600" />
          <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-slate-800">全局搜索</h2>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="flex min-h-0 flex-1 flex-col gap-2 p-4">
          <ErrorBoundary place="dialog" onClose={onClose}>
            <SearchPanel bodyClass="-mx-1 min-h-0 flex-1 overflow-y-auto px-1" />
          </ErrorBoundary>
        </div>
      </div>
    </OverlayLayer>
  );
}
