// With 500 reminders and 30 habits with three years of daily check-ins, input to paint in
// Chromium and in WebKitGTK, the desktop host's engine (see support/frames): opening "闹铃提醒"
// to the paint of its 500 rows, opening "习惯打卡" to the paint of its cards, and one check-in to
// the paint of its button turned. Each aim (100 ms) is on the p95 of both engines; until the
// bench ran in frames it was the median of 10 in Chromium, timed to the frame after the result.
//
// Where the time goes, from Chromium traces of 10 rounds pinned to two cores (load 4-5), medians:
// - Either dialog with its list left out (a build made for the purpose) opens in about 30 ms: the
//   card, its form, the dim layer and the two frames the timing waits for. That is the floor here.
// - Reminders (~85 ms): 30-38 ms of script, half React and half building the 500 rows' 8,900
//   nodes (appendChild, setAttribute, each bell icon's SVG), then style 11, layout 7 and paint
//   15: the rows skip layout and paint out of sight. All rows are drawn in one go; drawing them
//   in slices would show the last row a dozen frames later.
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
// - The two header buttons and the dialogs are still found by name, before and between the timed
//   clicks. Found by attribute instead, three back-to-back pairs pinned to two cores (load
//   5.6-7.2), medians in ms: reminders 85 -> 76, 93 -> 100, 76 -> 80; habits 58 -> 41, 52 -> 56,
//   39 -> 60; check-in 69 -> 58, 79 -> 73, 55 -> 74. No difference beyond the noise.
import { testHabit, testReminder } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { ymd } from '../support/frames/seed';
import { CHECK_IN, HABITS, OPEN_HABITS, OPEN_REMINDERS, REMINDERS } from './labels';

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
  aims: { [OPEN_REMINDERS]: 100, [OPEN_HABITS]: 100, [CHECK_IN]: 100 },
});
