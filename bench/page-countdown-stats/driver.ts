// Opening the countdown page and the statistics page from the calendar, input to paint (the
// page's rows or heat map drawn), in Chromium and in WebKitGTK (see support/frames), with 300
// countdowns (half of them lunar), 10,000 tasks (2,000 in the month) and a year of focus records.
//
// Where the time goes (Chromium trace through MERIVANE_BENCH_TRACE, cut per action by the
// harness's "bench: <action>" marks):
// - The countdown page drew both of its lists whole (300 phone cards, hidden by CSS on a wide
//   window, and 300 wide rows, each with three icon buttons) in the navigation's task, then
//   styled, laid out and painted some 600 rows, each starting its own fade-in animation: about
//   0.7 s of React and 1.1 s of style, layout and paint per opening here. It now draws the top
//   rows of both lists with the page and the rest in steps after the first paint (each step
//   drawing only its new, memoised rows), and keeps the cards of the last opening while the
//   countdowns and the day stay the same. What is left is the calendar page going away and the
//   page's frame; working out the 300 cards (the lunar ones walk up to 800 days for their next
//   hit) costs some 40 ms when it has to be done.
// - The statistics page is timed twice from the same click: to its first frame (the page with a
//   placeholder in each task card) and to the frame whose cards are drawn from every stored task.
//   The first frame does not wait for the data (nor, any more, walk 90 days of every countdown
//   for the eight coming days it lists: 160 ms at 300 countdowns). The filled cards wait for
//   IndexedDB to hand over all 10,000 tasks, which the page reads afresh at each opening (by
//   design: it reviews what is stored, not the screens' copies). That read is already one getAll of the table through Dexie
//   (no index walk, no filter, no cursor), and in one run it took 300-750 ms inside the page and
//   as long in a bare getAll beside it (the floor action below); normalising the rows then
//   costs 4-14 ms and the series 15-35 ms, and the render and commit of the filled cards some 20 ms.
//   A bare Chromium page on the same machine takes ~4 times as long for getAll as for getAllKeys
//   of the same 10,000 rows: most of the read is handing over and cloning the rows' values, which
//   no query shape avoids while every task is read. The page starts its reads as its first frame
//   is committed (a passive effect ran 10-30 ms later) and reads the 365 focus records before
//   the tasks, so the focus card no longer waits behind the task read (650 ms, now 15-30 ms).
//   On a quiet machine (load 0.5-2) the filled cards come 10-30 ms after the bare read in
//   Chromium, and some 170 ms after it in WebKitGTK (not profiled yet). The filled figure's aim
//   stays; its floor is the bare read.
// - In WebKitGTK the countdown page's own script takes 50-100 ms under load (the router's
//   navigation renders in the scheduler's tasks over two to six frames), its style and layout are
//   done by then (forcing layout in the first frame that shows the rows costs 0-1 ms), and that
//   frame's paint is the rest, 200-250 ms: the blurred shadows of the 20 row cards painted by
//   Skia on the CPU (WebKitGTK composites in software here). With every box-shadow off the
//   opening went 306/372 -> 119/214 ms p50/p95 (same load); the rows' fade-in made no clear
//   difference. The shadows are the cards' look and stay: that paint is the floor here.
import { testAnniversary, testFocus } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { STATS_BARE_READ, STATS_FILLED, STATS_PAGE } from './labels';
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
  aims: { 'open the countdown page': 50, [STATS_PAGE]: 50, [STATS_FILLED]: 50 },
  floors: { [STATS_FILLED]: STATS_BARE_READ },
});
