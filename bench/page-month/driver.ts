// The month grid and the day panel, input to paint, in Chromium and in WebKitGTK (see
// support/frames): switching months, opening and closing a day's panel, completing a task and
// saving an edit with Enter, with 2,000 tasks in the month and 10,000 in the store.
//
// Where the time goes (Chromium traces through MERIVANE_BENCH_TRACE, cut per input by the
// harness's marks; small pages beside the bench in both engines; this shared 8-core machine):
// - Every frame that changes anything over or under the day panel's blurred backdrop has the
//   backdrop worked out again over the whole window, and here both engines draw it in software
//   (headless Chromium runs with --disable-gpu, WebKitGTK under Xvfb has no GPU). In Chromium
//   that frame's draw (VizCompositorThread, one quad of the root pass) took 100-350 ms under a
//   load of 10-20, against 17 ms for the same page with no backdrop filter. It is not the blur:
//   any backdrop filter costs alike (brightness(.99) as much as blur(8px)); its cost follows the
//   backdrop's area (600x400 px: 50 ms; the window: 200 ms), and only frames whose changes
//   touch the backdrop's rectangle pay it. Changes inside the panel's card always do, since the
//   backdrop lies beneath the card. Tried and not kept: will-change, contain: strict, isolation
//   or opacity on a layer holding the page and the backdrop (the compositor draws that layer
//   again all the same), a clip-path hole under the card (the whole rectangle is still drawn).
//   Backdrop pieces around the card would leave the card's changes out of them, but each piece
//   blurs up to its own edges: seams of up to 4/255 in a band of some 20 px either side, so not
//   the same look. In WebKitGTK the same small page drew 26 ms frames with no backdrop filter,
//   64 ms with brightness(.99) and 190 ms with the blur.
//   While the panel is open, its new-task field has the focus, and the trace shows a commit with
//   no paint every few hundred ms (the field's blinking caret, the only thing changing), each
//   followed by a 200-350 ms draw: the compositor is seldom idle, so an input often waits for a
//   draw already under way before its own is drawn.
//   So the floor of every action in the open panel is one frame drawn over the backdrop: the
//   panel's floor line (a key that recolours a dot in the panel's card) measures it in the same
//   run and is printed beside those actions' aims. The blur is part of the panel's look, so it
//   stays.
// - React's own part of opening the panel sits in the click's task: rendering the panel's rows
//   and then its focus effect, whose focus() forces the style and layout of the new card at once
//   (UpdateLayoutTree plus Layout under that effect); the same work the frame would do anyway.
// - Saving an edit shows the new text from the store at once and closes the editor once the
//   write has committed, as it must: two frames over the backdrop, so about twice the floor.
// - The month switch draws no backdrop. Chromium: the click's task holds React's render and commit
//   of the new month (10-45 ms under a load of 10-20, most of it the commit's DOM work; the cells'
//   own render some 15 %), then the style (8-20 ms) and layout (10-30 ms) of the new cells, the
//   paint and the raster of the new tiles (some 15 ms on the workers), with a scavenge or a major
//   GC in some rounds. Nothing else runs: the month is already loaded, there is no skeleton, no
//   second render, no entrance animation and no effect that reads layout. The grid keeps its 42
//   cells and their task lines from month to month and patches them (cells keyed by their place),
//   which took some 10-25 % off the switch. Layout and paint containment on the cells or the
//   lines changed nothing measurable. The rest is the new month's own style, layout, paint and
//   raster: under a load of 13-17 the switch's p95 stays at 110-150 ms beside a change floor of
//   25-35 ms, so the two-frame aim is not met on this machine.
//   WebKitGTK: painting on the CPU is most of it. The card's blurred shadow was painted again with
//   every change inside the card: paired in one page session, without the shadow a switch took
//   about half the time. The shadow is now an element of its own on a layer of its own (over the
//   card, so the card stays on the page's layer): switching out of the busy month went from
//   150 to 61-69 ms p50 (paired runs, load 13-15), switching into it from 149-179 to 146-167 ms,
//   that month's text and lines being most of its paint. Putting the card or its cells on a layer
//   of their own took another third off switching in, but changes the text's antialiasing in
//   Chromium (by up to 9/255), so it is not done.
// The floor lines (support/frames/floor.ts) show how slow frames are on the machine as the run
// finds it: with many builds beside the bench a key that changes nothing already takes one to
// two frames, and in WebKitGTK a frame that changes anything waits for its software composite.
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, TASKS_IN_MONTH } from '../support/frames/seed';
import { PANEL_FLOOR } from './floors';

await runFramesBench('page-month', process.argv[2], process.argv[3], {
  what: `${TASKS} tasks, ${TASKS_IN_MONTH} in the shown month`,
  seed: (acct) => taskBatches(acct.userId),
  path: '/',
  stored: { tasks: TASKS },
  data: benchDays(),
  aims: {
    'switch month into the 2,000-task month': 33,
    'switch month out of the 2,000-task month': 33,
    'open the day panel': 33,
    'close the day panel': 33,
    'complete a task': 50,
    'save an edit with Enter': 50,
  },
  floors: {
    'open the day panel': PANEL_FLOOR,
    'close the day panel': PANEL_FLOOR,
    'complete a task': PANEL_FLOOR,
    'save an edit with Enter': PANEL_FLOOR,
  },
});
