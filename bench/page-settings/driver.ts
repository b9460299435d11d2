// One step of the "单元格字号" slider in "日历显示", input to paint (the grid's task lines drawn
// at the new size), in Chromium and in WebKitGTK (see support/frames), with 2,000 tasks in the
// shown month and 10,000 in the store.
//
// Where the time goes (Chromium trace through MERIVANE_BENCH_TRACE, cut per step by the
// harness's marks): the page's part is small. The grid's font sizes are CSS variables, so a
// step draws no cell again (React: about 1 ms for the grid); the new size costs the grid's style,
// layout and paint, some 150 ms together under this machine's load. The rest of each step the
// page's main thread sits idle, waiting for the display compositor: the step changes the grid
// under the settings dialog's blurred backdrop, and in software compositing (headless Chromium
// without a GPU, WebKitGTK under Xvfb) the backdrop's blur is worked out again over the whole
// window for every frame that changes anything beneath it: 550 ms of VizCompositorThread per
// step here, against 350 ms in the same windows after a key that changes nothing. The blur is
// part of the dialogs' look, so this is the floor here; the floor line (a key that changes
// nothing, timed with the dialog open) is printed beside the aim.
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
