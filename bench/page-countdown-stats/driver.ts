// Opening the countdown page and the statistics page from the calendar, input to paint (the
// page's rows or heat map drawn), in Chromium and in WebKitGTK (see support/frames), with 300
// countdowns (half of them lunar), 10,000 tasks (2,000 in the month) and a year of focus records.
import { testAnniversary, testFocus } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { benchDays, taskBatches, TASKS, ymd } from '../support/frames/seed';

const COUNTDOWNS = 300;
const today = new Date();
const dayBack = (n: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - n);

await runFramesBench('page-countdown-stats', process.argv[2], process.argv[3], {
  what: `${COUNTDOWNS} countdowns (half lunar), ${TASKS} tasks, 365 focus days`,
  *seed(acct) {
    const own = { user_id: acct.userId, created_at: 1_700_000_000_000, updated_at: 1_700_000_000_000 };
    const anniversaries = Array.from({ length: COUNTDOWNS }, (_, i) => ({
      ...testAnniversary(`bench-ann-${i}`, {
        ...own,
        title: `纪念日 ${i}`,
        target_date: ymd(dayBack(i * 37)),
        calendar: i % 2 ? 'lunar' : 'solar',
        rules: i % 5 === 0 ? ['countup'] : ['yearly', 'hundred_day'],
      }),
      deleted_at: null,
    }));
    for (let from = 0; from < COUNTDOWNS; from += 150) yield { anniversaries: anniversaries.slice(from, from + 150) };
    yield* taskBatches(acct.userId);
    yield {
      focus_sessions: Array.from({ length: 365 }, (_, i) => ({
        ...testFocus(`bench-focus-${i}`, { ...own, date: ymd(dayBack(i)), sessions: [{ s: i, m: 25, t: null }, { s: i + 1, m: 25, t: null }] }),
        deleted_at: null,
      })),
    };
  },
  path: '/',
  stored: { tasks: TASKS, anniversaries: COUNTDOWNS },
  data: benchDays(),
  aims: { 'open the countdown page': 50, 'open the statistics page': 50 },
});
