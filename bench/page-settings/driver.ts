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
// without a GPU, WebKitGTK under Xvfb) every frame that changes anything over or under the
// backdrop has it worked out again over the whole window (see page-month's driver for what was
// measured and tried). The blur is part of the dialogs' look, so that frame is the floor here:
// the change floor (a key that recolours a dot, timed with the dialog open like the step)
// measures it in the same run and is printed beside the aim.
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
