// With 500 reminders and 30 habits with three years of daily check-ins, input to paint in
// Chromium and in WebKitGTK, the desktop host's engine (see support/frames): opening "闹铃提醒"
// to the paint of its top rows, a letter typed into its form above all 500 rows (beside the
// floor of any change over that dialog), opening "习惯打卡" to the paint of its top cards, and one
// check-in to the paint of its button turned. Each aim is on the p95 of both engines (100 ms, a letter 50); until the
// bench ran in frames it was the median of 10 in Chromium, timed to the frame after the result.
// An opening now ends at the first frame that shows its card at least half visible (the card
// fades in with dialog-in), its aim the one for the rows' frame plus the fade's 31.5 ms to half
// opacity; the figures for the openings below were taken to the first frame holding the rows,
// which prints beside it as "earlier". Three rounds at a load of 26: reminders 1195/1289 ms
// p50/p95 to the card against 483/573 to the rows in Chromium, habits 677/690 against 145/174;
// in WebKitGTK both in the same frame (1276/1495 and 348/351), the fade having run on during the
// long task before that frame.
//
// Where the time goes, from Chromium traces of 10 rounds pinned to two cores (load 4-5), medians:
// - Either dialog with its list left out (a build made for the purpose) opens in about 30 ms: the
//   card, its form, the dim layer and the two frames the timing waits for. That is the floor here.
// - Reminders (~85 ms): 30-38 ms of script, half React and half building the 500 rows' 8,900
//   nodes (appendChild, setAttribute, each bell icon's SVG), then style 11, layout 7 and paint
//   15: the rows skip layout and paint out of sight. All rows were drawn in one go then (see the
//   last bullet).
// - Habits (~50 ms): 8 ms of script, style 12, layout 10, paint 20. Counting the streaks of three
//   years of check-ins took 80-110 ms of script per opening until a card's figures were kept per
//   record and day and counted from day numbers; the first opening of a session still counts them
//   (17 ms for these 30 habits in Node, 75 ms before).
// - The same openings in WebKitGTK (a throwaway frames bench with this seed, 15 rounds, three
//   back-to-back pairs, load 6-8, p50 ms): habits 221 -> 56, 244 -> 55, 228 -> 53; reminders
//   175-257 either way (its code is the same). There the dialog with its list left out opens in
//   33 ms, the rows cost the rest, and their bell icons (an inline SVG each) about a quarter of
//   it: rows built without the icon opened in 164 and 153 ms against 219 and 196 (not a change
//   made: the icon is the row's look). Without content-visibility on the rows it took 242 ms.
// - Where the reminders' time goes in WebKitGTK (timed in the page around a scripted click, 15
//   openings, medians, load 4-10, WebKitGTK against Chromium in the same runs): React's render
//   and commit 36-56 ms against 30-45, then style 115-142 ms against 9-11 (a getComputedStyle on
//   the last row right after the commit), then 67-76 ms against 10-16 to the next frame (layout
//   and paint). Building 500 rows' worth of elements by hand takes 5-10 ms in either engine, and
//   500 inline bells 5-9 ms: neither building the DOM nor the icons' SVG is the cost, styling is,
//   and it grows with the number of elements. 500 hand-built rows of 17 plain elements (without
//   content-visibility) take 92-102 ms of style in WebKitGTK against 30-46 in Chromium; on its
//   first opening WebKitGTK styles the rows out of sight too. With the page's 62 @property rules
//   (the utility classes' registered properties) deleted, those rows took 67 ms in WebKitGTK and
//   50 in Chromium: a page-wide cost of each element, not changed here. perf on the web process
//   gave no split (its library has no symbols on this machine).
// - Tried for the opening, no gain: the bell drawn by <use> of one shared shape (same pixels),
//   four rounds of back-to-back triples, 20 rounds each, load 3-10, p50 ms, the page as it was /
//   rows memoised / memoised and <use>: Chromium 70/69/74, 82/77/79, 69/67/82, 73/62/59,
//   WebKitGTK 197/199/234, 209/221/205, 200/212/200, 198/189/203 (a <use> has its shadow copy of
//   the shapes styled too, so no element is saved); contain-intrinsic-size without "auto"
//   (WebKitGTK 210/265 against 276/206: noise).
// - Typing into the form drew all 500 rows again at each letter. The rows are memoised with
//   stable handlers now, so a letter draws none of them, and an edit only its own row.
//   Back to back, 20 rounds, three pairs, pinned to cores 6-7, p50/p95 ms, before -> after:
//   typing, Chromium 78.3/86.2 -> 69.7/82.9 (load 3.6-9.4), 62.2/72.8 -> 49.9/61.8 (load 13 ->
//   1.7) and 74.7/97.0 -> 70.4/95.2 (load 2.0-3.3); WebKitGTK 109/124 -> 87/112, 106/123 ->
//   83/125 and 91/100 -> 81/114. In Chromium a letter is now about as fast as the dialog's own
//   floor (a pixel changed inside it: 49-69 ms p50, each frame over its blurred backdrop), in
//   WebKitGTK that floor is 15-16 ms and a letter still takes some 80 (not looked into). The
//   opening in the same pairs, no change: Chromium 71.3/104.8 -> 75.0/104.4, 73.7/103.4 ->
//   57.2/74.5, 75.0/100.1 -> 67.9/97.1; WebKitGTK 224/288 -> 187/266, 196/231 -> 185/242,
//   192/258 -> 229/270.
// - Where the engine paints in software a dialog's card now casts no shadow (screens/styles/looks.css):
//   WebKitGTK worked the card's blurred shadow out over the card's whole area for every change
//   inside it, a letter in the form and a check-in included. Back to back, 20 rounds, load
//   1.1-1.9, p50/p95 ms, before -> after, WebKitGTK: a letter 96/109 -> 46/51, a check-in
//   100/112 -> 49/64, opening the reminders 323/359 -> 217/309 and the habits 191/293 ->
//   126/164; Chromium the same within noise (the letter 33.2/43.7 -> 31.5/37.6).
//   The habit cards out of sight are now neither laid out nor painted (content-visibility, as the
//   reminders' rows): two pairs, load ~1.5, Chromium 132.8/153.7 -> 101.2/122.3 and
//   120.1/175.2 -> 104.3/136.5, WebKitGTK 140/158 -> 105/127 and 142/164 -> 101/159.
// - The bells were WebKitGTK's cost after all, timed from the click to the dialog's insertion
//   (a MutationObserver: React's render and commit with the style its layout effects force),
//   16 rounds, alternated, load ~1.5, p50 ms: inline SVG bells 195-216, no bell at all 119-139,
//   the bell as a CSS mask set on each bell's own style (its data URL parsed 500 times) 218-219,
//   the same mask in one style rule that every bell shares by its class 124-135. Styling an
//   inline SVG's elements is what cost (style sharing does not reach them); building them does
//   not. The rows now draw their bell that way (MaskIcon in screens/ui/Icon.tsx, the same shapes
//   as the SVG; the edges differ by a level or two of anti-aliasing). The whole opening, 20
//   rounds, two alternated pairs, WebKitGTK: 208/331 -> 179/245 and 225/278 -> 158/199 p50/p95;
//   Chromium within noise (98.2/137.3 -> 78.9/105.5 and 82.8/126.3 -> 87.8/126.8). The 30 habit
//   cards' icons drawn the same way saved nothing measurable (commit 47-49 ms either way), so
//   they stay SVG.
// - Where the page is drawn in software nothing fades in any more (screens/styles/global.css):
//   the card is whole in its first frame, so an opening ends there. The whole bench, 20 rounds,
//   be2ab64 -> after, p50/p95 ms, Chromium · WebKitGTK: reminders 123.3/168.7 -> 78.7/137.4 ·
//   260/310 -> 240/269, habits 102.0/116.9 -> 64.2/89.1 · 126/152 -> 122/146.
// - What was left in WebKitGTK was styling every row in the click's task: 500 rows' worth, some
//   120 ms, where a screenful is in sight. The dialogs now open with their top (the reminders'
//   first 20 rows, the habits' first 8 cards, more than the tallest window shows) and draw the
//   rest in steps once the card is painted (screens/ui/useDrawnCount, as the day panel and the
//   countdown page), so an opening ends with the frame of its top rows; typing and the check-in
//   are timed with every row drawn. Back to back, 20 rounds, two pairs, load 0.6-1.9, p50/p95
//   ms, the page before -> after, both timed to the frame of the top rows: reminders Chromium
//   70.2/99.8 -> 50.0/64.1 and 74.9/88.6 -> 42.8/50.4, WebKitGTK 167/292 -> 74/84 and 167/249 ->
//   67/84; habits Chromium 61.3/92.8 -> 50.0/60.3 and 48.8/87.4 -> 47.3/58.0, WebKitGTK 114/138
//   -> 60/86 and 79/100 -> 63/85. A letter and a check-in the same within noise.
// - Both dialogs were put straight into the body, after the page's root, which had WebKitGTK
//   restyle the whole page as each came (page-month's driver has the why). In an element of their
//   own after the root, back to back, 20 rounds, two alternated pairs, load 1.2-1.8, p50/p95 ms,
//   WebKitGTK: reminders 48/53 and 72/85 -> 42/51 and 43/47, habits 54/86 and 73/85 -> 55/64 and
//   53/70; Chromium the same within noise (reminders 45.0/64.2 and 52.7/67.4 -> 45.1/58.7 and
//   44.4/60.0, habits 53.0/68.7 and 53.3/70.0 -> 55.2/63.4 and 54.4/65.7).
import { testHabit, testReminder } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { ymd } from '../support/frames/seed';
import { CHECK_IN, HABITS, OPEN_HABITS, OPEN_REMINDERS, REMINDERS, REMINDERS_FLOOR, TYPE_IN_FORM } from './labels';

const DAYS = 3 * 365;
const DAY_MS = 86_400_000;
const today = new Date();

await runFramesBench('page-reminders-habits', process.argv[2], process.argv[3], {
  what: `${REMINDERS} reminders, ${HABITS} habits with ${DAYS} days of check-ins`,
  *seed(acct) {
    const own = { user_id: acct.userId, created_at: 1_700_000_000_000, updated_at: 1_700_000_000_000 };
    // Past ones are finished, so the engine has nothing to announce while the figures are taken.
    const reminders = Array.from({ length: REMINDERS }, (_, i) => {
      const past = i % 5 === 0;
      return {
        ...testReminder(`bench-reminder-${i}`, {
          ...own,
          content: `提醒 ${i}：带上资料去三楼会议室`,
          trigger_at: today.getTime() + (past ? -1 : 1) * (i + 1) * 3_600_000,
          recurrence: i % 3 === 0 ? 'daily' : '',
          count: i % 6 === 0 ? 10 : null,
          finished: past,
          advance_days: i % 4 === 0 ? [1, 3] : [],
        }),
        deleted_at: null,
      };
    });
    for (let from = 0; from < REMINDERS; from += 250) yield { reminders: reminders.slice(from, from + 250) };
    yield {
      habits: Array.from({ length: HABITS }, (_, i) => {
        const records: Record<string, 1> = {};
        // Yesterday and back three years, with a gap now and then; today stays open for the check-in.
        for (let d = 1; d <= DAYS; d++) if ((d + i) % 9 !== 0) records[ymd(new Date(today.getTime() - d * DAY_MS))] = 1;
        return {
          ...testHabit(`bench-habit-${i}`, {
            ...own,
            name: `习惯 ${i}`,
            schedule: i % 3 === 0 ? 'weekly' : 'daily',
            weekly_target: i % 3 === 0 ? 4 : 0,
            records,
          }),
          deleted_at: null,
        };
      }),
    };
  },
  path: '/',
  storage: { 'calendar.displaySettings': JSON.stringify({ showReminder: true, showHabits: true }) },
  stored: { reminders: REMINDERS, habits: HABITS },
  aims: { [OPEN_REMINDERS]: 100, [TYPE_IN_FORM]: 50, [OPEN_HABITS]: 100, [CHECK_IN]: 100 },
  floors: { [TYPE_IN_FORM]: REMINDERS_FLOOR },
});
