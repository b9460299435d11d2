// What a view lying beneath an open dialog shows of data that changes while the dialog is open.
// The page beneath a dialog is blurred (backdropStack), and where the engine composites in
// software a frame that changes anything in it draws and blurs the whole window again: several
// times the cost of a frame that changes the dialog's card alone. An action taken in a dialog
// (completing or editing a task in the day panel) also changes the page beneath, which nobody
// can read through the blur; so the dialog's frame comes first, and the views beneath catch up
// in a frame of their own once it has been painted and the write the dialog waits on has gone
// through. When the last dialog closes, every view beneath shows the current data before that
// frame is painted. With no dialog open a view follows its data in the same render.
import { useLayoutEffect, useReducer, useRef } from 'react';
import { afterNextPaint } from './afterNextPaint';
import { backdropHeld, onBackdropsCleared } from './backdropStack';

/** The catch-up of each view that shows older data than it holds, each run once. */
const behind = new Set<() => void>();
/** Writes a dialog waits on, under way: the catch-up waits for them to settle. */
let writing = 0;
let cancelCatchUp = () => {};

function catchUpNow() {
  cancelCatchUp();
  const due = [...behind];
  behind.clear();
  for (const catchUp of due) catchUp();
}

/** Catches up once the next frame after the last change has been painted and no write a dialog waits on is under way. */
function scheduleCatchUp() {
  cancelCatchUp();
  cancelCatchUp = writing > 0 || behind.size === 0 ? () => {} : afterNextPaint(catchUpNow);
}

onBackdropsCleared(catchUpNow);

/**
 * Awaits `write`, a write whose outcome a dialog shows (the editor closing once it has committed),
 * holding the views beneath back until it settles, so that their catch-up frame does not come
 * between the dialog's own frames.
 */
export async function beforeCatchUp<T>(write: Promise<T>): Promise<T> {
  writing += 1;
  cancelCatchUp();
  try {
    return await write;
  } finally {
    writing -= 1;
    scheduleCatchUp();
  }
}

/**
 * `live` as the view shows it: `live` itself while no dialog is open; while one is, the value as
 * of the last catch-up (see above). `live` is compared by identity, as store selectors give it.
 */
export function useBeneathDialogs<T>(live: T): T {
  const shown = useRef(live);
  const latest = useRef(live);
  latest.current = live;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  if (!backdropHeld()) shown.current = live;

  // A layout effect, so that a change rendered in the same commit as the last dialog's closing
  // (whose backdrop goes before this runs) is still shown before that frame is painted.
  useLayoutEffect(() => {
    if (shown.current === live) return;
    const catchUp = () => {
      shown.current = latest.current;
      redraw();
    };
    if (!backdropHeld()) {
      catchUp();
      return;
    }
    behind.add(catchUp);
    scheduleCatchUp();
    return () => {
      behind.delete(catchUp);
    };
  }, [live]);

  return shown.current;
}
