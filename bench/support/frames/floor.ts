// The floors of every input-to-paint figure on this machine and engine, measured on each bench's
// own screen before its actions.
// - A key (Shift) that changes nothing, from its event to the end of the next paint: how soon a
//   frame comes at all. No action is painted sooner. In Chromium the sample ends when the frame
//   holding the harness's timing probe (page.ts) is presented, and that probe is itself a faint
//   change: over a blurred backdrop (a dialog left open) this floor is then a frame drawn over it.
// - A key that recolours one 2×2 px dot in a corner of the screen: how soon a frame that changes
//   anything is painted. Every frame that draws something new is composited whole; where that is
//   slow (WebKitGTK here composites in software GL, so the cost follows the screen's composited
//   layers, not the page's work), no action that changes the screen is painted sooner either.
export const FLOOR_LABEL = 'a key that changes nothing (the floor)';
export const CHANGE_FLOOR_LABEL = 'a key that recolours a dot (change floor)';
