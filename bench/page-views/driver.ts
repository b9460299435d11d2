// Switching from the month to the year and quadrant views and one "下一周" step of the week view,
// input to paint, in Chromium and in WebKitGTK (see support/frames), with 20,000 tasks over
// three years (2,000 of them open).
//
// Where the time goes in WebKitGTK (perf on its web process with JSC's JIT dump; the rest by
// styles injected into the same page session, every round timed with and without, so both
// halves see the same load; p50 ms):
// - WebKitGTK now paints without accelerated compositing where the machine has no GPU, as the
//   host does (support/webkit.mjs; this machine has none); the bullets below were measured with
//   compositing. Back to back, 20 rounds, three pairs, load 11-14, p50/p95 ms, with compositing
//   -> without: the year view 154/248 -> 38/66, 164/335 -> 38/75 and 213/313 -> 33/49; the
//   quadrants 246/304 -> 61/115, 256/338 -> 78/105 and 243/393 -> 68/94; a week step 137/230 ->
//   23/128, 122/163 -> 24/133 and 129/182 -> 18/122 (a few slow rounds in each run); the change
//   floor 44-58/75-79 -> 32/34-37.
// - The click's own script is 20-140 ms under load (the year: counting 20,000 tasks and drawing
//   some 500 day squares; the quadrants: sorting the 2,000 open tasks and drawing the first 60
//   rows of each list). During quadrant switches the main thread had 37 % of the web process's
//   time (the engine's DOM, style, layout and paint 16 points, the script runtime and its
//   collector 8, compiled script 2); Mesa's software GL (llvmpipe) had 48 % and Skia's CPU
//   raster 12 %: WebKitGTK here paints on the CPU and composites in software.
// - The first frame of the view is the rest: its cards' blurred shadows painted on the CPU (all
//   box-shadows off: year 388 -> 246, quadrants 432 -> 286) and the view's fade-in, an opacity and
//   transform animation whose layer is composited again every frame (off: year 455 -> 346,
//   quadrants 528 -> 421). Both are the screen's look and stay; with the change floor line they
//   are the floor of these aims in WebKitGTK here. Chromium draws the same in 50-60 ms.
// - Until this round each sample also paid for the frames of the untimed switch back to the
//   month before it (see support/frames/page.ts, settled): same load, before -> after, p50/p95
//   WebKitGTK year 473/663 -> 257/503, quadrants 594/1095 -> 326/394; Chromium year 96/296 ->
//   60/220, quadrants 141/312 -> 54/140.
// - The week view's card draws its shadow beneath it in four clipped bands (CardShadow `beneath`,
//   as the statistics cards'; the e2e screenshots are the same pixels). Back to back, 20 rounds,
//   three pairs, pinned to cores 4-7, load 0.9-1.3, p50/p95 ms, a week step before -> after:
//   WebKitGTK 17/108 -> 17/22, 16/94 -> 16/19 and 17/116 -> 16/22 (the slow rounds gone);
//   Chromium 23.3/25.9 -> 23.6/26.4, 23.9/26.0 -> 23.7/30.3 and 25.1/29.4 -> 23.7/27.2.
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
