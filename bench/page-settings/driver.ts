// One step of the "单元格字号" slider in "日历显示", input to paint (the grid's task lines drawn
// at the new size), in Chromium and in WebKitGTK (see support/frames), with 2,000 tasks in the
// shown month and 10,000 in the store.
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
// which lies in the blurred page, so it too is a frame that blurs the page again (208/308 ms
// before, 107/135 ms now). The change floor, timed with the dialog open like the step, is
// printed beside the aim.
// WebKitGTK now paints without accelerated compositing where the machine has no GPU, as the host
// does (support/webkit.mjs; this machine has none): a step no longer composites the blurred page
// in software GL. Back to back, 20 rounds, three pairs, load 1-10, p50/p95 ms, with compositing
// -> without: a step 278/433 -> 54/87, 326/480 -> 54/101 and 307/424 -> 65/94; the change floor
// 40-47/60-72 -> 32/32-33.
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, TASKS_IN_MONTH } from '../support/frames/seed';

await runFramesBench('page-settings', process.argv[2], process.argv[3], {
  what: `${TASKS} tasks, ${TASKS_IN_MONTH} in the shown month`,
  seed: (acct) => taskBatches(acct.userId),
  path: '/',
  stored: { tasks: TASKS },
  data: benchDays(),
  aims: { 'one step of "单元格字号"': 50 },
});
