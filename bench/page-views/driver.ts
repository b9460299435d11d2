// Switching from the month to the year and quadrant views and one "下一周" step of the week view,
// input to paint, in Chromium and in WebKitGTK (see support/frames), with 20,000 tasks over
// three years (2,000 of them open).
import { testTask } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { ymd } from '../support/frames/seed';

const TASKS = 20_000;
const BATCH = 500;
const now = new Date();
const firstDay = new Date(now.getFullYear() - 2, 0, 1);
const spanDays = Math.round((new Date(now.getFullYear() + 1, 0, 1).getTime() - firstDay.getTime()) / 86_400_000);

await runFramesBench('page-views', process.argv[2], process.argv[3], {
  what: `${TASKS} tasks over ${firstDay.getFullYear()}-${now.getFullYear()} (${TASKS / 10} open)`,
  *seed(acct) {
    for (let from = 0; from < TASKS; from += BATCH) {
      yield {
        tasks: Array.from({ length: BATCH }, (_, k) => {
          const i = from + k;
          return {
            ...testTask(`bench-views-${String(i).padStart(6, '0')}`, {
              user_id: acct.userId,
              date: ymd(new Date(firstDay.getFullYear(), 0, 1 + (i % spanDays))),
              content: `任务 ${i}`,
              completed: i % 10 !== 0,
              sort_order: i % 7,
              priority: (['', 'low', 'medium', 'high'] as const)[i % 4],
              time: i % 2 ? `${String(8 + (i % 10)).padStart(2, '0')}:30` : '',
              tags: i % 6 === 0 ? ['工作'] : [],
              created_at: 1_700_000_000_000 + i,
              updated_at: 1_700_000_000_000 + i,
            }),
            deleted_at: null,
          };
        }),
      };
    }
  },
  path: '/',
  stored: { tasks: TASKS },
  aims: { 'switch to the year view': 100, 'switch to the quadrant view': 100, 'one "下一周" step': 100 },
});
