// The month grid and the day panel, input to paint, in Chromium and in WebKitGTK (see
// support/frames): switching months, opening and closing a day's panel, completing a task and
// saving an edit with Enter, with 2,000 tasks in the month and 10,000 in the store.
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
