// A fault while drawing one part of the page (a screen, a dialog) stays in that part: the
// part shows a short notice with a way to draw it again (and, in a dialog, to close it),
// while the title bar, the navigation and every other screen stay usable.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Backdrop } from './Backdrop';
import { OverlayLayer } from './OverlayLayer';

export type FaultPlace = 'shell' | 'screen' | 'dialog';

export interface ErrorBoundaryProps {
  /** Where the boundary stands: the whole page, one routed screen, or a dialog. */
  place: FaultPlace;
  /** A dialog's close; the notice then offers "关闭" too. */
  onClose?: () => void;
  /** For a dialog that draws its own frame: the notice comes in a small card of its own. */
  overlay?: boolean;
  /** A change (the path of a routed screen) draws the part again after a fault. */
  resetKey?: unknown;
  children?: ReactNode;
}

interface ErrorBoundaryState {
  failed: boolean;
}

export const FAULT_TITLE = '出了点问题';
export const FAULT_TEXT = '这部分内容暂时无法显示，其余功能仍可使用。';
/** The shell has no rest around it: only a reload brings the page back. */
export const SHELL_FAULT_TEXT = '页面暂时无法显示，请重新加载。';

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    // Once per fault: the boundary stops drawing its children, so the same render never throws again.
    console.error(`[page fault] ${this.props.place}:`, error, info.componentStack ?? '');
  }

  componentDidUpdate(previous: ErrorBoundaryProps): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  private reload = () => {
    // The shell has nothing around it to draw it again: only a fresh page does.
    if (this.props.place === 'shell') window.location.reload();
    else this.setState({ failed: false });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { place, onClose, overlay } = this.props;
    const notice = <FaultNotice place={place} onReload={this.reload} onClose={onClose} />;
    if (!overlay) return notice;
    return (
      <OverlayLayer layer="notice" className="flex items-center justify-center p-3">
        <Backdrop onClick={onClose} />
        <div role="alertdialog" aria-modal="true" aria-label={FAULT_TITLE} className="card dialog-in relative w-full max-w-sm">
          {notice}
        </div>
      </OverlayLayer>
    );
  }
}

interface FaultNoticeProps {
  place: FaultPlace;
  onReload: () => void;
  onClose?: () => void;
}

function FaultNotice({ place, onReload, onClose }: FaultNoticeProps) {
  const frame = place === 'dialog' ? 'px-4 py-6' : 'h-full min-h-[16rem] px-6 py-10';
  return (
    <div role="alert" data-page-fault={place} className={`flex flex-col items-center justify-center gap-3 text-center ${frame}`}>
      <p className="text-base font-semibold text-slate-800">{FAULT_TITLE}</p>
      <p className="max-w-xs text-sm text-slate-500">{place === 'shell' ? SHELL_FAULT_TEXT : FAULT_TEXT}</p>
      <div className="flex gap-2">
        {onClose ? (
          <button type="button" className="btn btn-secondary px-4 py-2" onClick={onClose}>
            关闭
          </button>
        ) : null}
        <button type="button" className="btn btn-primary px-4 py-2" onClick={onReload}>
          重新加载
        </button>
      </div>
    </div>
  );
}
