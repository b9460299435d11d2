// The month grid and the day panel, input to paint, in Chromium and in WebKitGTK (see
// support/frames): switching months, opening and closing a day's panel, completing a task and
// saving an edit with Enter, with 2,000 tasks in the month and 10,000 in the store.
//
// Where the time goes (Chromium trace through MERIVANE_BENCH_TRACE, same run with the panel's
// backdrop blur switched off by an injected style sheet, both on this shared 8-core machine):
// - Every action taken while the day panel is open is held up by the compositor, not by the
//   page: the frame after the input waits in "Commit" for 230-550 ms while the display
//   compositor thread (VizCompositorThread) redraws the frame. Here both engines composite in
//   software (headless Chromium runs with --disable-gpu, WebKitGTK under Xvfb has no GPU), and
//   the panel's full-window backdrop-filter blur is recomputed over the whole window for every
//   frame in which anything over or under it changes: the panel's own grow-in animation, a
//   completed row, the cell under the pointer taking its hover colour back as the panel closes.
//   With the blur off, p50/p95 in Chromium went from 371/1346 to 108/474 ms (open), 837/1537 to
//   104/192 ms (close), 657/1353 to 101/232 ms (complete a task) and 1039/1806 to 309/468 ms (save
//   an edit), while the month switch, which draws no blur, stayed alike (151/765 and 145/527 ms).
//   The blur is part of the panel's look, so it stays; that floor is the compositor's.
// - React's own part of opening the panel sits in the click's task: rendering the panel's rows
//   and then its focus effect, whose focus() forces the style and layout of the new card at once
//   (UpdateLayoutTree plus Layout under that effect); the same work the frame would do anyway.
// - Saving an edit closes the editor only once the write has committed, as it must: the rest of
//   that figure is the write path's (the repository's group commit), not the screen's.
// - The month switch is React drawing the new month's 42 cells (a fresh set of keyed cells, some
//   600 elements) in the click's task, then their style and layout; major garbage collections
//   of 60-200 ms land in some runs and make most of the p95.
// The floor lines (support/frames/floor.ts) show how slow frames are on the machine as the run
// finds it: with many builds beside the bench a key that changes nothing already takes one to
// two frames, and in WebKitGTK a frame that changes anything waits for its software composite.
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, TASKS_IN_MONTH } from '../support/frames/seed';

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
});
