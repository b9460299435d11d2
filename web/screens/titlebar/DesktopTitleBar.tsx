// The desktop window's own chrome: drag handle, pin-to-desktop button and window buttons.
import { useRef, useState, type MouseEvent } from 'react';
import { platformText, userAgentText } from '../../core/platform/platform';
import {
  closeWindow,
  dragRegionToggleMaximize,
  isWindowFullscreen,
  minimizeWindow,
  pinToDesktop,
  setWindowFullscreen,
  startDraggingWindow,
  toggleMaximizeWindow,
} from '../../core/shell/window';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import { Icon } from '../ui/Icon';
import { isMacLayout, physicalRect } from './pinRect';
import { WindowButton } from './WindowButton';

export interface DesktopTitleBarProps {
  pinned: boolean;
  /** Called with the new state once the host has confirmed it. */
  onPinnedChange: (pinned: boolean) => void;
}

const ignore = () => undefined;

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

const squareButton =
  'flex size-6 items-center justify-center rounded text-slate-500 transition-colors';

async function toggleFullscreen() {
  const full = await isWindowFullscreen().catch(() => false);
  await setWindowFullscreen(!full).catch(ignore);
}

export function DesktopTitleBar({ pinned, onPinnedChange }: DesktopTitleBarProps) {
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);
  const pinRef = useRef<HTMLButtonElement>(null);
  const mac = isMacLayout(platformText(), userAgentText());

  const togglePin = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    const want = !pinned;
    // While pinned the dialog of an earlier failure cannot be dismissed (only the pin control
    // takes input), so a retry replaces it.
    setError(null);
    try {
      const box = pinRef.current?.getBoundingClientRect();
      await pinToDesktop(want, want && box ? physicalRect(box, window.devicePixelRatio) : undefined);
      onPinnedChange(want);
    } catch (e) {
      setError(`切换桌面钉选失败：${errorText(e)}`);
    } finally {
      inFlight.current = false;
    }
  };

  const onDragPress = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1) return;
    startDraggingWindow().catch(ignore);
  };

  const pinButton = (
    <button
      ref={pinRef}
      type="button"
      className={`${squareButton} relative ${pinned ? 'bg-brand-50 text-brand-600 hover:bg-brand-100' : 'hover:bg-slate-100 hover:text-slate-700'}`}
      title={pinned ? '已钉在桌面（再次点击解除）' : '钉在桌面'}
      aria-label={pinned ? '已钉在桌面（再次点击解除）' : '钉在桌面'}
      aria-pressed={pinned}
      data-desktop-pin-control=""
      onClick={togglePin}
    >
      <Icon name="pin" size={14} />
    </button>
  );

  const disabledGroup = pinned ? 'pointer-events-none opacity-50' : '';
  const windowButtons = mac ? (
    <div className={`group relative flex items-center gap-2 ${disabledGroup}`} data-window-buttons="">
      <WindowButton color="#ff5f57" title="关闭" glyph="✕" onClick={() => closeWindow().catch(ignore)} />
      <WindowButton color="#febc2e" title="最小化" glyph="－" onClick={() => minimizeWindow().catch(ignore)} />
      <WindowButton color="#28c840" title="全屏" glyph="＋" onClick={() => void toggleFullscreen()} />
    </div>
  ) : (
    <div className={`relative flex items-center gap-1 ${disabledGroup}`} data-window-buttons="">
      <button type="button" className={`${squareButton} hover:bg-slate-100 hover:text-slate-700`} title="最小化" aria-label="最小化" onClick={() => minimizeWindow().catch(ignore)}>
        <span className="h-0.5 w-2.5 bg-current" />
      </button>
      <button type="button" className={`${squareButton} hover:bg-slate-100 hover:text-slate-700`} title="最大化" aria-label="最大化" onClick={() => toggleMaximizeWindow().catch(ignore)}>
        <span className="size-2.5 border border-current" />
      </button>
      <button type="button" className={`${squareButton} hover:bg-red-50 hover:text-red-600`} title="关闭" aria-label="关闭" onClick={() => closeWindow().catch(ignore)}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );

  return (
    <div
      // Pinned, the bar stays above a failure dialog's backdrop so the pin button can retry.
      className={`relative flex h-8 shrink-0 items-center justify-between border-b border-slate-200 bg-white px-2 select-none ${pinned ? 'z-[70]' : 'z-50'}`}
      data-desktop-title-bar=""
    >
      {!pinned ? (
        <div
          className="absolute inset-0"
          data-shell-drag-region=""
          onMouseDown={onDragPress}
          onDoubleClick={() => dragRegionToggleMaximize().catch(ignore)}
        />
      ) : null}
      {mac ? windowButtons : pinButton}
      {mac ? pinButton : windowButtons}
      <ConfirmDialog open={error !== null} title="操作失败" message={error ?? ''} confirmText="知道了" cancelText={null} onConfirm={() => setError(null)} />
    </div>
  );
}
