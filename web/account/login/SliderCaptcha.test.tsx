import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/api/client';
import { fakeTransport, type Route, type SeenRequest } from '../../core/api/testTransport';
import { KNOB_PX, SliderCaptcha } from './SliderCaptcha';
import { restoreLayout, stubLayout } from './testLayout';

// jsdom has no layout: the track reports the width a test sets here.
let trackWidth = KNOB_PX + 264;

function challenge(n: number) {
  return {
    id: `challenge-${n}`,
    bg: `data:image/png;base64,BG${n}`,
    piece: `data:image/png;base64,PIECE${n}`,
    canvas_w: 320,
    canvas_h: 160,
    piece_w: 56,
    piece_h: 44,
    gap_y: 30 + n,
  };
}

interface Script {
  /** Per challenge request, in order: a challenge number, or 'fail'. Beyond the list: a new challenge each time. */
  loads?: Array<number | 'fail'>;
  /** Whether POST /captcha/verify accepts; 'network' for no reply. */
  verify?: (x: number) => boolean | 'network';
}

function serve(script: Script = {}): SeenRequest[] {
  let loadCount = 0;
  const route: Route = (req) => {
    if (req.method === 'GET' && req.url === '/captcha/challenge') {
      const plan = script.loads?.[loadCount];
      loadCount += 1;
      if (plan === 'fail') return { status: 500, data: { message: 'boom' } };
      return { status: 200, data: { data: challenge(plan ?? loadCount) } };
    }
    if (req.method === 'POST' && req.url === '/captcha/verify') {
      const answer = (script.verify ?? (() => true))((req.body as { x: number }).x);
      if (answer === 'network') return 'network';
      return answer ? { status: 200, data: { data: { message: '验证通过' } } } : { status: 400, data: { message: '验证失败' } };
    }
    return { status: 404, data: { message: 'no route' } };
  };
  const t = fakeTransport(route);
  apiClient.defaults.adapter = t.adapter;
  return t.seen;
}

beforeEach(() => {
  trackWidth = KNOB_PX + 264;
  stubLayout(() => trackWidth);
});

afterEach(() => {
  cleanup();
  restoreLayout();
  delete apiClient.defaults.adapter;
});

const slider = () => screen.getByRole('slider', { name: '拖动滑块完成验证' });
const statusLine = () => document.querySelector('[data-captcha-text]')!.textContent;
const shownId = () => document.querySelector('[data-captcha-id]')!.getAttribute('data-captcha-id');

async function mounted(props: Partial<Parameters<typeof SliderCaptcha>[0]> = {}) {
  const onSolved = vi.fn();
  const onUnsolved = vi.fn();
  render(<SliderCaptcha onSolved={onSolved} onUnsolved={onUnsolved} {...props} />);
  await waitFor(() => expect(statusLine()).toBe('拖动滑块把拼图块对准缺口'));
  return { onSolved, onUnsolved };
}

function drag(fromX: number, toX: number | number[]) {
  fireEvent.pointerDown(slider(), { clientX: fromX, pointerId: 1 });
  for (const x of Array.isArray(toX) ? toX : [toX]) fireEvent.pointerMove(slider(), { clientX: x, pointerId: 1 });
  fireEvent.pointerUp(slider(), { clientX: 0, pointerId: 1 });
}

const verifies = (seen: SeenRequest[]) => seen.filter((r) => r.url === '/captcha/verify').map((r) => r.body);

describe('SliderCaptcha', () => {
  it('shows a loaded challenge, and an accepted offset solves it and reports the id', async () => {
    const seen = serve();
    const { onSolved, onUnsolved } = await mounted();
    expect(onUnsolved).toHaveBeenCalledTimes(1);
    expect(screen.getByAltText('验证码背景')).toHaveAttribute('src', 'data:image/png;base64,BG1');
    const piece = screen.getByAltText('拼图块');
    expect(piece.style.top).toBe(`${(31 / 160) * 100}%`);
    expect(piece.style.width).toBe(`${(56 / 320) * 100}%`);
    expect(slider()).toHaveAttribute('aria-valuemax', '264');
    expect(screen.getByText('向右拖动滑块完成验证')).toBeInTheDocument();

    drag(100, [130, 150]);
    await waitFor(() => expect(statusLine()).toBe('✓ 已验证'));
    expect(verifies(seen)).toEqual([{ id: 'challenge-1', x: 50 }]);
    expect(onSolved).toHaveBeenCalledWith('challenge-1');
    expect(screen.getByText('✓ 验证成功')).toBeInTheDocument();
    expect(slider()).toHaveAttribute('aria-valuenow', '50');
    // A solved captcha cannot be dragged again.
    drag(10, 40);
    expect(verifies(seen)).toHaveLength(1);
  });

  it.each([
    ['press and release without moving', 10, [10], 0],
    ['past the right end', 10, [900], 264],
    ['past the left end', 200, [-500], 0],
    ['right then back a little', 0, [100, 80], 80],
  ])('sends the offset where the knob stopped: %s', async (_name, from, moves, expected) => {
    const seen = serve();
    await mounted();
    drag(from, moves);
    await waitFor(() => expect(verifies(seen)).toEqual([{ id: 'challenge-1', x: expected }]));
  });

  it('scales knob travel to the challenge and rounds halves up', async () => {
    trackWidth = KNOB_PX + 132; // travel 132 for a range of 264: one CSS pixel is two challenge pixels
    const seen = serve();
    await mounted();
    drag(0, 33.25);
    await waitFor(() => expect(verifies(seen)).toEqual([{ id: 'challenge-1', x: 67 }]));
  });

  it('a miss (refused or unreachable) loads a new challenge at once and says so', async () => {
    for (const answer of [false, 'network'] as const) {
      const seen = serve({ verify: () => answer });
      const { onSolved, onUnsolved } = await mounted();
      drag(0, 120);
      await waitFor(() => expect(statusLine()).toBe('没对准，已换一张，再试一次'));
      expect(shownId()).toBe('challenge-2');
      expect(slider()).toHaveAttribute('aria-valuenow', '0');
      expect(onSolved).not.toHaveBeenCalled();
      expect(onUnsolved).toHaveBeenCalledTimes(2);
      expect(seen.filter((r) => r.url === '/captcha/challenge')).toHaveLength(2);
      cleanup();
    }
  });

  it('a failed load waits for "换一张"; refreshing a solved captcha reports unsolved only once shown', async () => {
    serve({ loads: ['fail', 1, 'fail', 2] });
    const onSolved = vi.fn();
    const onUnsolved = vi.fn();
    render(<SliderCaptcha onSolved={onSolved} onUnsolved={onUnsolved} />);
    await waitFor(() => expect(statusLine()).toBe('加载失败，点「换一张」重试'));
    expect(onUnsolved).not.toHaveBeenCalled();
    fireEvent.pointerDown(slider(), { clientX: 0 });
    expect(document.querySelector('[data-captcha-status]')).toHaveAttribute('data-captcha-status', 'error');

    fireEvent.click(screen.getByRole('button', { name: '换一张' }));
    await waitFor(() => expect(statusLine()).toBe('拖动滑块把拼图块对准缺口'));
    drag(0, 10);
    await waitFor(() => expect(onSolved).toHaveBeenCalledWith('challenge-1'));
    expect(onUnsolved).toHaveBeenCalledTimes(1);

    // The refresh fails: the parent is not told, and keeps its solved id.
    fireEvent.click(screen.getByRole('button', { name: '换一张' }));
    await waitFor(() => expect(statusLine()).toBe('加载失败，点「换一张」重试'));
    expect(onUnsolved).toHaveBeenCalledTimes(1);
    // The old pictures stay visible.
    expect(screen.getByAltText('验证码背景')).toHaveAttribute('src', 'data:image/png;base64,BG1');

    fireEvent.click(screen.getByRole('button', { name: '换一张' }));
    await waitFor(() => expect(shownId()).toBe('challenge-2'));
    expect(onUnsolved).toHaveBeenCalledTimes(2);
  });

  it('does not drag while disabled or when the track is narrower than the knob', async () => {
    const seen = serve();
    await mounted({ disabled: true });
    drag(0, 100);
    expect(slider()).toHaveAttribute('aria-valuenow', '0');
    expect(screen.getByRole('button', { name: '换一张' })).toBeDisabled();
    cleanup();

    trackWidth = 40;
    await mounted();
    drag(0, 100);
    expect(slider()).toHaveAttribute('aria-valuenow', '0');
    expect(verifies(seen)).toEqual([]);
  });

  it('keeps x when the window is resized, moving the knob to the new scale', async () => {
    serve({ verify: () => true });
    await mounted();
    fireEvent.pointerDown(slider(), { clientX: 0 });
    fireEvent.pointerMove(slider(), { clientX: 132 });
    expect(slider()).toHaveAttribute('aria-valuenow', '132');
    expect(slider().style.transform).toBe('translateX(132px)');
    trackWidth = KNOB_PX + 528;
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(slider()).toHaveAttribute('aria-valuenow', '132');
    expect(slider().style.transform).toBe('translateX(264px)');
  });
});
