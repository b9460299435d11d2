// Opening the countdown page and the statistics page from the calendar, input to paint (the
// page's rows or heat map drawn), in Chromium and in WebKitGTK (see support/frames), with 300
// countdowns (half of them lunar), 10,000 tasks (2,000 in the month) and a year of focus records.
// The countdown page's rows fade up as they come: its figure ends at the first frame showing the
// first row at least half visible, its aim the one for the rows' frame plus the fade's 42 ms to
// half opacity; the statistics page has no entrance fade. The figures below were taken to the
// first frame holding the rows, which prints beside it as "earlier".
//
// Where the time goes (Chromium trace through MERIVANE_BENCH_TRACE, cut per action by the
// harness's "bench: <action>" marks):
// - The countdown page drew both of its lists whole (300 phone cards, hidden by CSS on a wide
//   window, and 300 wide rows, each with three icon buttons) in the navigation's task, then
//   styled, laid out and painted some 600 rows, each starting its own fade-in animation: about
//   0.7 s of React and 1.1 s of style, layout and paint per opening here. It now draws the top
//   rows of its list with the page and the rest in steps after the first paint (each step
//   drawing only its new, memoised rows), and keeps the cards of the last opening while the
//   countdowns and the day stay the same. What is left is the calendar page going away and the
//   page's frame; working out the 300 cards (the lunar ones walk up to 800 days for their next
//   hit) costs some 40 ms when it has to be done.
// - From the input to the frame, both pages (Chromium trace, 17 openings each, load 7-9, cut at
//   the input's dispatch, CPU from the trace's thread times): the countdown page was committed
//   28 ms after the navigation (15 ms of CPU) and painted 58 ms after it (36 ms of CPU: React
//   15, of which the render 6, and the calendar page's removal 3; style 7.5 over 467 elements,
//   layout 6, paint, pre-paint and layers 5); the statistics page's first frame 31 and 45 ms
//   (13 and 22 ms of CPU: React 8, of which the calendar page's removal 4.4, nearly all one
//   removeChild of the month grid; style, layout, paint and layers 9). Under load the main
//   thread waits within its own tasks for about half of that time. The calendar page going
//   away is 3-4 ms of CPU: painting the new page before taking it away was not tried for that.
//   Two cuts, each kept for its back-to-back pairs (40 rounds): the countdown page drew its
//   phone cards (hidden by CSS on a wide window) with its rows and now draws only the list the
//   width shows (Chromium, load 6-8: 56.7 -> 45.9, 50.8 -> 45.8, 54.7 -> 49.9 ms p50; same
//   screenshots); and the router's path change rendered as a transition, which React sliced
//   between the page's other tasks and frames, and now renders in one go (Chromium, load 4-11,
//   against the first cut alone: countdown 69.9 -> 63.4, 51.1 -> 46.5, 53.9 -> 41.7 ms p50,
//   statistics first frame 71.4 -> 58.4, 57.9 -> 45.4, 68.6 -> 51.0). Both against the page
//   without them, p50 ms: Chromium (load 2-8) countdown 48.6 -> 51.4, 54.8 -> 53.1,
//   60.1 -> 50.8, 48.6 -> 43.5 and statistics first frame 52.0 -> 49.9, 66.1 -> 48.4,
//   64.4 -> 40.9, 50.0 -> 42.2; WebKitGTK (load 3-11) countdown 201 -> 153, 149 -> 126,
//   144 -> 151 and statistics first frame 220 -> 149, 174 -> 146, 184 -> 155. WebKitGTK with
//   WEBKIT_DISABLE_COMPOSITING_MODE=1 (load 4-8): statistics first frame 85 -> 79, 89 -> 80,
//   90 -> 89 and filled 347 -> 299, 375 -> 306, 336 -> 312, but the countdown page 37 -> 38,
//   32 -> 38, 32 -> 36 (the cut of the phone cards alone there: 41 -> 33, 36 -> 39, 37 -> 36).
// - The statistics page is timed twice from the same click: to its first frame (the page with a
//   placeholder in each task card) and to the frame whose cards are drawn from every stored task.
//   The first frame does not wait for the data (nor, any more, walk 90 days of every countdown
//   for the eight coming days it lists: 160 ms at 300 countdowns). The filled cards wait for
//   IndexedDB to hand over all 10,000 tasks, which the page reads afresh at each opening (by
//   design: it reviews what is stored, not the screens' copies). That read is already one getAll of the table through Dexie
//   (no index walk, no filter, no cursor), and in one run it took 300-750 ms inside the page and
//   as long in a bare getAll beside it (the floor action below); what follows it is in the next
//   bullet.
//   A bare Chromium page on the same machine takes ~4 times as long for getAll as for getAllKeys
//   of the same 10,000 rows: most of the read is handing over and cloning the rows' values, which
//   no query shape avoids while every task is read. The page starts its reads as its first frame
//   is committed (a passive effect ran 10-30 ms later) and reads the 365 focus records before
//   the tasks, so the focus card no longer waits behind the task read (650 ms, now 15-30 ms).
//   On a quiet machine (load 0.5-2) the filled cards come 10-30 ms after the bare read in
//   Chromium. The filled figure's aim stays; its floor is the bare read.
// - From the tasks' arrival to the filled frame (Chromium trace of an unminified build, 15
//   openings, pinned to cores 4-5, load 4-5, the CPU profile cut per task): the task that hands
//   the rows over spends 30-56 ms in Dexie's success handler (the rows' clone, as in the bare
//   read) and then 4-22 ms normalising them (each task's fields checked one by one through a
//   repair list, and the date's pattern, slices and numbers); the next task renders and commits
//   the filled cards in 14-31 ms: the task series 5-9 ms (three passes for the rates, one for the
//   heat map, one for the 30 days), the heat map 1-2 ms, and its scroll to the current week 5-13
//   ms, which is the page's style and layout forced early (the frame's own layout is then under
//   1 ms: moved, not added); then the frame, 5-16 ms of pre-paint, paint, layers and commit.
//   Now a sound task row is handed out after one check of its fields and the date is checked
//   char by char: in the same trace at the same load normalising takes 1.6-5 ms; in Node on the
//   same 10,000 rows, cloned, warm p50, 3.5-5.6 -> 1.5 ms. Tried with it, and not kept: the
//   task series counted in one pass (the live tasks counted per date once, the rates summing the
//   dates in range), 5-9 -> 2-8 ms in the trace, 2.3 -> 1.4 ms in Node, at the price of the
//   series' own functions. Both together, back to back, 20 rounds, cores 4-5, p50/p95 ms, before
//   -> after: Chromium 156.6/226.3 -> 141.5/215.3, 182.0/276.0 -> 170.8/218.1 and 212.9/271.0 ->
//   202.9/311.8 (load 4-6), then 202.6/265.4 -> 216.6/310.5, 197.0/297.8 -> 188.6/287.9 and
//   168.4/208.0 -> 172.5/243.7 (load 7-10), the bare read beside them 95-153 p50 both ways;
//   WebKitGTK (load 4-8) 218/341 -> 180/263, 173/200 -> 177/243, 199/252 -> 203/357, 193/272 ->
//   207/260, 170/225 -> 157/176 and 190/239 -> 225/380. The few ms saved are below this
//   machine's spread; the traces show them. perf on the WebKitGTK web process (same bench, 30
//   rounds) cannot split the stages: its WebKit and JavaScriptCore libraries carry no symbols
//   (57% and 19% of its samples, JIT code 4%).
// - WebKitGTK now paints without accelerated compositing where the machine has no GPU, as the
//   host does (support/webkit.mjs; this machine has none); the WebKitGTK bullets below were
//   measured with compositing, when the shadows' blur went through Mesa's software GL. Back to
//   back, 20 rounds, three pairs, load 9-13, p50/p95 ms, with compositing -> without: opening
//   the countdown page 402/548 -> 38/59, 258/327 -> 38/94 and 384/502 -> 41/110; the statistics
//   page's placeholders 334/530 -> 89/138, 242/325 -> 110/190 and 300/412 -> 96/152; its filled
//   cards no gain, 393/501 -> 388/474, 300/341 -> 379/561 and 431/524 -> 399/634, beside the
//   bare read's floor 181/228 -> 118/158, 118/187 -> 113/169 and 178/266 -> 101/183; the change
//   floor 37-59/49-98 -> 32-33/33-55.
// - The statistics page in WebKitGTK (each click's frames timed by requestAnimationFrame and
//   marks in the page, styles injected round by round into the same page session so that every
//   variant sees the same load, 4-10 here; perf on the web process): the page's first frame is
//   committed 15-25 ms after the click and painted 90-130 ms later, 60-70 ms of it the cards'
//   blurred shadows (every box-shadow off: that paint 120 -> 50-60 ms p50; shadows without blur
//   cost no more than none, so it is the blur; either of the card's two shadows alone costs half
//   to two thirds of it; square corners, the cards below the fold, a layer per card,
//   content-visibility: no gain). perf puts the shadows' time in Mesa's software GL (a third
//   of llvmpipe's samples over a run) and Skia's raster workers (over half of theirs); the main
//   thread's time is the same with and without. The placeholders' pulse costs 10-15 ms of it.
//   The shadows are the cards' look and stay: with the frame itself (the key that changes
//   nothing, 32-35 ms) they are this frame's floor here.
// - The tasks come in 110-130 ms after the click in WebKitGTK (the bare read's time), the filled
//   cards are committed 10-20 ms later, and that frame's paint takes 45-60 ms: the cards'
//   shadows painted again (all shadows off: 12-20 ms). The filled heat map and 30 columns are 10
//   and 19 px taller than their placeholders, so every card beneath moves; and WebKitGTK paints a
//   changed card's shadow again with its inside even when nothing moves. Tried, in the same
//   session: the cards' shadows drawn by an element of their own on a layer of their own (as the
//   month grid's) together with placeholders the height of what fills them took that paint to
//   ~20 ms and the filled cards' p50 37-46 ms lower (load 6-9); either step alone changed
//   nothing (47-48 against 50 ms). Left out: back to back against the page without it (40
//   rounds, load 3-10, five pairs) the filled cards in WebKitGTK went 284 -> 205, 236 -> 205,
//   254 -> 162, 182 -> 195 and 226 -> 177 ms p50, its first frame 178 -> 158, 173 -> 147,
//   175 -> 120, 112 -> 173 and 155 -> 128, while Chromium's first frame was slower in every one
//   of seven pairs, 47-56 -> 55-66 ms p50 (the five layers; its filled cards no clear change),
//   and the placeholders would change their height. What is left is the blur of the cards'
//   shadows in the filled frame, beside the bare read.
//   Tried again without compositing, the month card's way (CardShadow: the shadow in four copies,
//   each clipped to one band around the card, the card without a shadow of its own), a build
//   change, back to back, 20 rounds, two pairs, load 3-5, p50/p95 ms: WebKitGTK placeholders
//   78/108 -> 41/55 and 85/104 -> 39/52, filled 321/371 -> 208/252 and 373/445 -> 197/235;
//   Chromium placeholders 52.4/65.5 -> 54.9/67.6 and 50.7/67.4 -> 55.7/83.5, filled
//   166.2/197.5 -> 156.7/198.1 and 152.0/187.3 -> 182.6/227.3. Its screenshots (the e2e run,
//   Chromium) differ from the page's by up to 3-4 levels on 7,000-24,000 pixels, the cards' edges
//   among them, where two runs of the page as is are equal: not the same look, so not done.
//   Done beneath the cards instead (CardShadow `beneath`: the four copies under the card, as its
//   own shadow was, with no layer of their own, each a box 1px inside the card casting the shadow
//   1px wider, as the engines cut an opaque card's own shadow out 1px inside its edge): the e2e
//   screenshots are the page's pixels exactly, light and dark, at both sizes. Back to back, 20
//   rounds, three pairs, pinned to cores 4-7, load 1.3-4.4 (other jobs of this machine beside
//   both halves), p50/p95 ms: WebKitGTK placeholders 77/86 -> 38/45, 81/106 -> 36/51 and
//   80/107 -> 42/53, filled 265/322 -> 151/230, 309/424 -> 188/267 and 297/373 -> 164/196;
//   Chromium placeholders 34.3/50.4 -> 37.5/44.3, 33.2/50.3 -> 34.3/44.7 and 34.3/45.9 ->
//   35.2/52.3, filled 142.8/184.8 -> 167.5/194.6, 140.5/176.9 -> 158.6/181.3 and 147.5/198.3 ->
//   159.7/199.1 (the bare read beside it 85.6-87.9 -> 83.0-105.7 p50). Two more pairs with
//   nothing else of this work running, load 0.7-1.3: WebKitGTK placeholders 86/120 -> 38/47 and
//   83/99 -> 39/54, filled 273/353 -> 175/223 and 318/400 -> 179/220; Chromium placeholders
//   39.3/52.1 -> 36.9/44.7 and 36.2/50.6 -> 37.1/48.4, filled 139.4/170.0 -> 139.1/176.7 and
//   161.2/198.1 -> 139.6/188.4.
// - In WebKitGTK the countdown page's own script took 50-100 ms under load (the router's
//   navigation rendered in the scheduler's tasks over two to six frames, before it was drawn in
//   one go), its style and layout are done by then (forcing layout in the first frame that
//   shows the rows costs 0-1 ms), and that frame's paint is the rest, 200-250 ms: the blurred
//   shadows of the 20 row cards painted by Skia on the CPU (measured with compositing, see
//   above). With every box-shadow off the opening went 306/372 -> 119/214 ms p50/p95 (same
//   load); the rows' fade-in made no clear difference. The shadows are the cards' look and stay.
//   Tried without compositing: the wide rows' shadows drawn beneath them as the statistics
//   cards' are (same pixels in the e2e screenshots). Back to back, 20 rounds, three pairs,
//   pinned to cores 4-7, load 1.2-3.4, p50/p95 ms: WebKitGTK 33/42 -> 30/50, 32/50 -> 38/49 and
//   29/45 -> 35/46; Chromium 46.2/52.1 -> 47.4/55.7, 41.8/53.9 -> 46.6/60.9 and 38.5/51.0 ->
//   47.5/61.1: no gain in WebKitGTK and slower in Chromium in all three, so not done.
// - Where the page is drawn in software the rows no longer fade up (screens/styles/global.css):
//   the first frame holding them shows them whole. The whole bench, 20 rounds, be2ab64 -> after,
//   load 1.3-1.5, p50/p95 ms, Chromium · WebKitGTK: the countdown page 93.2/110.6 -> 37.9/45.1 ·
//   183/243 -> 118/148 (that frame now paints the row cards' shadows, which the fade had spread
//   over its frames: 44/49 before with the rows drawn at opacity 0), the statistics page the same
//   within noise (it has no fade).
// - Where the page is drawn in software its shadows are now hairlines without blur
//   (screens/styles/tokens.css): the cards' blurred shadows were most of WebKitGTK's frames here.
//   The whole bench, 20 rounds, two pairs, load 1.1-1.5, p50/p95 ms, before -> after (the second
//   pair after first): WebKitGTK countdown 97/115 -> 50/99 and 104/128 -> 46/73, statistics
//   placeholders 65/121 -> 43/80 and 58/162 -> 36/79, filled 437/528 -> 358/475 and 475/560 ->
//   358/426; Chromium, whose cards' shadows were already kept in their tiles, the same within
//   noise (countdown 36.8/45.6 -> 31.4/47.7, placeholders 44.7/60.1 -> 44.2/60.6).
// - The filled cards were 100-350 ms behind the bare read again: since the record kinds are
//   declared with valibot, every task read was built afresh by its schema, some 6 µs a row (60-110
//   ms for the 10,000 in Node, warm). Each field's rule now also says which values it hands out as
//   they are (db/schema), and a row all of whose fields hold such values is handed out as its copy
//   (0.5 µs a row); a property test holds that copy to what the schema builds. Back to back, 20
//   rounds, two pairs (the second with the new build first), load 1.2-1.9, p50/p95 ms, before ->
//   after: WebKitGTK filled 538/609 -> 287/395 and 441/515 -> 290/345, placeholders 47/114 ->
//   39/54 and 45/90 -> 41/62; Chromium filled 380.4/418.5 -> 333.9/385.2 and 382.8/409.6 ->
//   349.9/399.0, placeholders the same within noise (45.8-53.1/61.4-64.4 -> 50.5-51.5/60.7-65.2),
//   the bare read beside them 260-296/320-391 and 163-198/212-243.
// - The placeholders' first frame beside a click's own floor (a click that recolours a square of
//   the harness's, 25/28 ms p50/p95 in Chromium, 32/32 in WebKitGTK). Chromium, traced with the
//   compositor's and the raster workers' events, 19 openings: the click's dispatch took 7.5-17 ms
//   (React's render and commit; inside it one removeChild of the calendar page, ~4 ms of the CPU
//   profile, which also holds the focused header link's blur and the style worked out for it),
//   the new page's style and layout then came in the same task (7-12 ms), the frame's paint and
//   commit 5-15 ms, its raster on the workers ~10 ms, and the compositor's draw waited for the
//   display's next deadline. Where that lands moves by 20-30 ms from opening to opening
//   (39-67 ms over 40 openings). Tried: the placeholders' pulse left out in software, 40 rounds,
//   two pairs, Chromium 60.2/72.3 -> 57.9/69.3 and 58.9/73.9 -> 50.3/69.1, WebKitGTK 49/64 ->
//   45/78 and 38/62 -> 51/78: nothing outside the spread.
//   Those openings ran after some 250 earlier rounds, each of which had left its timing probes in
//   the page (support/frames/page.ts). With one probe at a time, three runs at a load of
//   0.7-3.4: Chromium 37.3/50.4, 33.4/41.7 and 32.2/44.1 ms p50/p95, the click floor 24.6/30.2,
//   22.5/26.5 and 23.0/24.6.
import { testAnniversary, testFocus } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { CLICK_FLOOR, STATS_BARE_READ, STATS_FILLED, STATS_PAGE } from './labels';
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
  floors: { [STATS_PAGE]: CLICK_FLOOR, [STATS_FILLED]: STATS_BARE_READ },
});
