// One step of the "单元格字号" slider in "日历显示", input to paint (the grid's task lines drawn
// at the new size), and the dialog's opening from the opened account menu to its card half
// visible, in Chromium and in WebKitGTK (see support/frames), with 2,000 tasks in the shown month
// and 10,000 in the store.
//
// Where the time goes (Chromium trace through MERIVANE_BENCH_TRACE, cut per step by the
// harness's marks): the page's part is small. The grid's font sizes are CSS variables, so a
// step draws no cell again (React: about 1 ms for the grid); the new size costs the grid's style,
// layout and paint, some 150 ms together under this machine's load. The rest of each step the
// page's main thread sits idle, waiting for the display compositor: the step changes the grid
// under the settings dialog, and the dialog blurs the page beneath it (screens/ui/backdropStack),
// so in software compositing (headless Chromium without a GPU, WebKitGTK under Xvfb) each step's
// frame draws the page and blurs it again over the whole window. That frame is the floor here.
// The blur used to be a backdrop filter on the dialog's dim layer, which was worked out again in
// every frame that changed anything over or under it, the harness's probe frames included.
// Paired runs, load about 3: a step took 218/279 ms p50/p95 in Chromium and 160/217 ms in
// WebKitGTK with it, 124/166 and 156/209 ms with the page blurred by a filter; a key that
// recolours a dot went from 191/257 to 96/115 ms (Chromium) and 72/106 to 32/34 ms (WebKitGTK).
// In Chromium even a key that changes nothing is timed to a frame holding the harness's probe,
// which lies in the blurred page, so it too was a frame that blurred the page again (208/308 ms
// with the backdrop filter, 107/135 ms with the page's filter; see below for what it is now).
// The change floor, timed with the dialog open like the step, is printed beside the aim.
// WebKitGTK now paints without accelerated compositing where the machine has no GPU, as the host
// does (support/webkit.mjs; this machine has none): a step no longer composites the blurred page
// in software GL. Back to back, 20 rounds, three pairs, load 1-10, p50/p95 ms, with compositing
// -> without: a step 278/433 -> 54/87, 326/480 -> 54/101 and 307/424 -> 65/94; the change floor
// 40-47/60-72 -> 32/32-33.
// Chromium then still drew every frame with the dialog open, the probe's own included, in 30-46 ms
// of the display compositor's thread: one draw of the blurred page's render surface, the blur
// worked out over the whole pass whatever had changed. The page had a render surface of its own
// because the account menu the dialog opens from lay in it on a layer of its own (its ended
// fade-up animation holds its last frame, and Chromium keeps such an element composited; two
// tooltips were composited over it). A filter over one layer is painted into the page's tiles
// instead, and those are kept while the page doesn't change: the blur beneath a dialog now takes
// ended entrance animations away inside what it blurs (screens/ui/backdropStack). Back to back,
// main's build -> this, cores 6-7, p50/p95 ms, Chromium (WebKitGTK paints without layers and
// stayed within its noise):
//   20 rounds, load 2.3-4.5: the floor 56.4/61.6 -> 19.0/21.5, 45.1/55.8 -> 20.5/21.5,
//     45.2/60.7 -> 19.0/21.0; a step 64.6/72.1 -> 53.1/61.2, 64.5/76.1 -> 57.6/66.8,
//     56.6/65.8 -> 52.1/65.6
//   30 rounds, load 2.8-7.3 (browser tests on cores 2-5 alongside): the floor 45.5/64.8 ->
//     19.7/21.9, 49.1/60.7 -> 19.5/21.6, 45.5/63.5 -> 19.6/21.9; a step 57.0/68.8 -> 61.9/76.5,
//     64.9/84.8 -> 61.1/78.8, 68.6/83.8 -> 51.4/61.9
//   30 rounds, load 5.8-13 (other benches): the floor 48.5/64.8 -> 19.9/22.5, 52.1/75.8 ->
//     19.7/22.2, 56.1/67.8 -> 17.4/24.4, 59.3/79.8 -> 19.8/21.8, 49.3/69.3 -> 19.7/22.3; a step
//     64.2/78.0 -> 57.9/73.4, 75.6/99.3 -> 60.9/73.6, 83.9/98.3 -> 63.9/78.1, 68.3/91.7 ->
//     56.5/69.8, 87.2/136.4 -> 55.1/109.5
//   The look: the settings dialogs' screenshots (settings.e2e) differ by at most 1/255 on some
//   2,400-2,700 pixels of the blurred page (the blur drawn with the tiles instead of by the
//   compositor), main-road's desktop shot by at most 1/255 in one 180×140 box; the other shots
//   of settings, calendar-views, dark-looks and main-road are the same but for the clock.
// A step is now the main thread's part (timed in the page, 20 changes at a time, load 4: about
// 1 ms of React, 3 ms of style for the 518 elements of the grid that inherit the size variables,
// 3 ms of layout; with paint and commit 20-25 ms in a trace), then the grid's tiles rastered
// again with the blur on one raster thread, about 1.2 ms a tile and 25 tiles (30 ms), then a
// 5 ms draw. WebKitGTK
// blurs what changed when it paints: a step with the page left sharp is 26-28/30-37 against
// 40-42/68-72 (injected style, 30 rounds, load 3.5-4); its style for a step is 8-10 ms (the
// custom property inherited by every element of the grid; a size rule keyed by an attribute of
// the grid measured 5 ms for the task lines alone, and most of the grid's elements are task
// lines and their parts, so it was not done). Tried without gain: `contain: strict` on the cells.
// The dialog was put straight into the body, after the page's root, which had WebKitGTK restyle
// the whole page as it came (page-month's driver has the why); in an element of its own after
// the root, 20 rounds, load 1.2-1.9, p50/p95 ms, 日历显示 WebKitGTK 40/44 -> 34/40, Chromium
// 32.9/36.7 -> 30.6/35.3.
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, TASKS_IN_MONTH } from '../support/frames/seed';
import { OPEN_DISPLAY_SETTINGS } from './labels';

await runFramesBench('page-settings', process.argv[2], process.argv[3], {
  what: `${TASKS} tasks, ${TASKS_IN_MONTH} in the shown month`,
  seed: (acct) => taskBatches(acct.userId),
  path: '/',
  stored: { tasks: TASKS },
  data: benchDays(),
  // The dialog's aim is its first frame's, as every other dialog's opening (page-reminders-habits).
  aims: { 'one step of "单元格字号"': 50, [OPEN_DISPLAY_SETTINGS]: 100 },
});
