// One step of the "单元格字号" slider in "日历显示", input to paint (the grid's task lines drawn
// at the new size), in Chromium and in WebKitGTK (see support/frames), with 2,000 tasks in the
// shown month and 10,000 in the store.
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
