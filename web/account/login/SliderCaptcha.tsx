// The slider puzzle in front of login, registration and reset-code requests. The server alone
// knows where the gap is: we only report how far the user moved the piece.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { Icon } from '../../screens/ui/Icon';
import { fetchCaptcha, verifyCaptcha } from './captchaApi';

export type CaptchaStatus = 'loading' | 'idle' | 'verifying' | 'solved' | 'error';

export interface SliderCaptchaProps {
  /** Called with the challenge id once the server accepted an offset. */
  onSolved: (id: string) => void;
  /** Called after every challenge that has been loaded and shown. */
  onUnsolved?: () => void;
  disabled?: boolean;
}

/** Width of the knob in CSS pixels; the knob travels the track minus this. */
export const KNOB_PX = 56;

const TEXT_LOADING = '加载中…';
const TEXT_IDLE = '拖动滑块把拼图块对准缺口';
const TEXT_MISSED = '没对准，已换一张，再试一次';
const TEXT_VERIFYING = '校验中…';
const TEXT_SOLVED = '✓ 已验证';
const TEXT_LOAD_FAILED = '加载失败，点「换一张」重试';

const TRACK_LABEL: Record<CaptchaStatus, string> = {
  loading: '加载中…',
  idle: '向右拖动滑块完成验证',
  verifying: '校验中…',
  solved: '✓ 验证成功',
  error: '向右拖动滑块完成验证',
};

interface Layout {
  canvasW: number;
  canvasH: number;
  pieceW: number;
  pieceH: number;
  gapY: number;
}

const INITIAL_LAYOUT: Layout = { canvasW: 320, canvasH: 160, pieceW: 56, pieceH: 44, gapY: 58 };

interface Pictures {
  id: string;
  bg: string;
  piece: string;
}

interface Drag {
  startX: number;
  startOffset: number;
  lastOffset: number;
}

/** Halves round up, as the server's tolerance is symmetric around whole pixels. */
function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

/** Knob offset (CSS px) to piece offset (whole challenge px). */
export function offsetToX(offset: number, travel: number, range: number): number {
  if (travel <= 0) return 0;
  return roundHalfUp((offset / travel) * range);
}

function widthOf(el: HTMLElement | null): number {
  return el ? el.getBoundingClientRect().width : 0;
}

export function SliderCaptcha({ onSolved, onUnsolved, disabled = false }: SliderCaptchaProps) {
  const [pictures, setPictures] = useState<Pictures>({ id: '', bg: '', piece: '' });
  const [layout, setLayout] = useState<Layout>(INITIAL_LAYOUT);
  const [x, setX] = useState(0);
  const [status, setStatusState] = useState<CaptchaStatus>('loading');
  const [statusText, setStatusText] = useState(TEXT_LOADING);
  const [trackW, setTrackW] = useState(0);
  const [frameW, setFrameW] = useState(0);
  const [dragging, setDragging] = useState(false);

  const trackRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  // Handlers run from async continuations: they read the current values, not a render's.
  const statusRef = useRef<CaptchaStatus>('loading');
  const idRef = useRef('');
  const loadSeq = useRef(0);
  const mounted = useRef(true);
  const onSolvedRef = useRef(onSolved);
  const onUnsolvedRef = useRef(onUnsolved);
  onSolvedRef.current = onSolved;
  onUnsolvedRef.current = onUnsolved;

  const setStatus = (next: CaptchaStatus) => {
    statusRef.current = next;
    setStatusState(next);
  };

  const range = layout.canvasW - layout.pieceW;
  const travel = Math.max(0, trackW - KNOB_PX);
  const knobOffset = range > 0 ? (x / range) * travel : 0;

  const loadChallenge = useCallback(async (afterMiss = false) => {
    // Only the newest load may show its picture: "换一张" can be pressed while one is on the way.
    const seq = ++loadSeq.current;
    drag.current = null;
    setDragging(false);
    setStatus('loading');
    setStatusText(TEXT_LOADING);
    setX(0);
    try {
      const c = await fetchCaptcha();
      if (!mounted.current || seq !== loadSeq.current) return;
      idRef.current = c.id;
      setPictures({ id: c.id, bg: c.bg, piece: c.piece });
      setLayout({ canvasW: c.canvas_w, canvasH: c.canvas_h, pieceW: c.piece_w, pieceH: c.piece_h, gapY: c.gap_y });
      setStatus('idle');
      setStatusText(afterMiss ? TEXT_MISSED : TEXT_IDLE);
      onUnsolvedRef.current?.();
    } catch {
      if (!mounted.current || seq !== loadSeq.current) return;
      setStatus('error');
      setStatusText(TEXT_LOAD_FAILED);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void loadChallenge();
    return () => {
      mounted.current = false;
      loadSeq.current += 1;
    };
  }, [loadChallenge]);

  useLayoutEffect(() => {
    const measure = () => {
      setTrackW(widthOf(trackRef.current));
      setFrameW(widthOf(frameRef.current));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  const verifyAt = async (at: number) => {
    const id = idRef.current;
    if (!id || statusRef.current === 'solved' || statusRef.current === 'verifying') return;
    setStatus('verifying');
    setStatusText(TEXT_VERIFYING);
    const accepted = await verifyCaptcha(id, at);
    if (!mounted.current || id !== idRef.current) return;
    if (accepted) {
      setStatus('solved');
      setStatusText(TEXT_SOLVED);
      onSolvedRef.current(id);
    } else {
      void loadChallenge(true);
    }
  };

  const canDrag = !disabled && status === 'idle' && travel > 0;

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (!canDrag) return;
    e.preventDefault();
    drag.current = { startX: e.clientX, startOffset: knobOffset, lastOffset: knobOffset };
    setDragging(true);
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a nicety: without it the drag still ends on this element's pointer up.
    }
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const pos = Math.min(travel, Math.max(0, d.startOffset + (e.clientX - d.startX)));
    d.lastOffset = pos;
    setX(offsetToX(pos, travel, range));
  };

  const onPointerUp = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setDragging(false);
    const at = offsetToX(d.lastOffset, travel, range);
    setX(at);
    void verifyAt(at);
  };

  // A drag the system took away (a scroll gesture, a lost window) is no answer: start over.
  const onPointerCancel = () => {
    if (!drag.current) return;
    drag.current = null;
    setDragging(false);
    setX(0);
  };

  const solved = status === 'solved';
  const pieceShift = layout.canvasW > 0 ? (x / layout.canvasW) * frameW : 0;
  const textClass = solved ? 'text-emerald-600' : status === 'error' ? 'text-red-500' : 'text-slate-500';

  return (
    <div className="select-none" data-captcha-status={status} data-captcha-id={pictures.id}>
      <div
        ref={frameRef}
        className="relative w-full overflow-hidden rounded-lg border border-slate-200 bg-slate-100"
        style={{ aspectRatio: `${layout.canvasW} / ${layout.canvasH}` }}
      >
        {pictures.bg ? (
          <img
            src={pictures.bg}
            alt="验证码背景"
            draggable={false}
            className="pointer-events-none absolute inset-0 block h-full w-full select-none"
          />
        ) : null}
        {pictures.piece ? (
          <img
            src={pictures.piece}
            alt="拼图块"
            draggable={false}
            className="pointer-events-none absolute left-0 block select-none"
            style={{
              top: `${(layout.gapY / layout.canvasH) * 100}%`,
              width: `${(layout.pieceW / layout.canvasW) * 100}%`,
              height: `${(layout.pieceH / layout.canvasH) * 100}%`,
              transform: `translateX(${pieceShift}px)`,
              filter: 'drop-shadow(0 2px 4px rgba(0,0,0,0.35))',
              transition: dragging ? 'none' : 'transform 0.15s ease',
              visibility: pictures.bg ? 'visible' : 'hidden',
            }}
          />
        ) : null}
      </div>

      <div ref={trackRef} className="relative mt-2 h-11 w-full overflow-hidden rounded-lg border border-slate-200 bg-slate-100">
        <div
          className="absolute inset-y-0 left-0"
          style={{
            width: solved ? '100%' : `${knobOffset + KNOB_PX}px`,
            background: solved
              ? 'linear-gradient(90deg, #34d399, #10b981)'
              : 'linear-gradient(90deg, #2dd4bf, #14b8a6)',
            opacity: 0.9,
          }}
        />
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-xs text-slate-500">
          {TRACK_LABEL[status]}
        </div>
        <div
          role="slider"
          tabIndex={0}
          aria-label="拖动滑块完成验证"
          aria-valuenow={x}
          aria-valuemin={0}
          aria-valuemax={range}
          aria-disabled={!canDrag || undefined}
          className={`absolute inset-y-0 left-0 flex touch-none items-center justify-center rounded-lg border border-slate-200 bg-white shadow-sm ${
            canDrag ? (dragging ? 'cursor-grabbing' : 'cursor-grab') : 'cursor-default'
          }`}
          style={{ width: `${KNOB_PX}px`, transform: `translateX(${knobOffset}px)` }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerCancel}
        >
          {solved ? (
            <Icon name="check" size={20} strokeWidth={2.2} className="text-emerald-500" />
          ) : (
            <span className="flex items-center text-slate-400">
              <Icon name="chevronLeft" size={14} strokeWidth={2} />
              <Icon name="chevronRight" size={14} strokeWidth={2} />
            </span>
          )}
        </div>
      </div>

      <div className="mt-1.5 flex items-center justify-between gap-2 text-xs">
        <span className={textClass} data-captcha-text="">
          {statusText}
        </span>
        <button
          type="button"
          className="link shrink-0 px-1 py-0.5 text-xs disabled:cursor-not-allowed disabled:opacity-40"
          disabled={disabled || status === 'verifying'}
          onClick={() => void loadChallenge()}
        >
          换一张
        </button>
      </div>
    </div>
  );
}
