// Typing into a note, input to paint (the next frame after a key), in Chromium and in WebKitGTK
// (see support/frames), with 1,000 notes of 2,000 characters and 10,000 tasks in the store.
//
// Where the time goes in WebKitGTK (perf on its web process, JSC's JIT dump for the script's
// names; the rest by styles injected into the same page session, every round timed with and
// without, so both halves see the same load):
// - The key itself is cheap: 3-10 ms of script (the controlled field's render; the list's
//   entries are memoised and are not drawn again). Nearly all of the figure is the frame after.
// - WebKitGTK here paints with Skia on the CPU and composites with GL on Mesa's llvmpipe (software
//   GL, eight threads in the web process). Any frame that changes anything on this screen waits
//   for its composite: recolouring one dot costs 55-230 ms p50 here against 35-45 ms on the
//   calendar (the change floor line), and 78 % of the web process's time during those frames was
//   llvmpipe. What makes this screen's composite dear is the two scrolling areas (the list and
//   the text field, each a composited layer) under the card's rounded clip: with the field's
//   overflow hidden the dot's p50 went 95 -> 36 ms, the list's 218 -> 56 ms, the card's corners
//   square 100 -> 57 ms, the card not clipping 89 -> 57 ms; the field's own rounded corners or
//   a layer of its own made no difference. All of those change how the screen looks or scrolls,
//   so this is the floor here.
// - On top of that floor the key repaints the field's area, and with it the card's blurred
//   shadow (Skia blurs it on the CPU): with every box-shadow off, typing went 229/290 -> 153/203
//   ms p50/p95. The shadow is part of the look and stays.
// Chromium composites the same screen in well under a frame (its change floor is ~16-24 ms).
import { testNote } from '../../web/core/testing/records';
import { runFramesBench } from '../support/frames/driver';
import { taskBatches, TASKS } from '../support/frames/seed';

const NOTES = 1000;
const LENGTH = 2000;
const BATCH = 100;

await runFramesBench('page-notes', process.argv[2], process.argv[3], {
  what: `${NOTES} notes of ${LENGTH} characters, ${TASKS} tasks`,
  *seed(acct) {
    const body = '笔记正文，'.repeat(LENGTH / 5);
    for (let from = 0; from < NOTES; from += BATCH) {
      yield {
        notes: Array.from({ length: BATCH }, (_, k) => {
          const i = from + k;
          const stamp = 1_700_000_000_000 + i * 1000;
          return {
            ...testNote(`bench-note-${String(i).padStart(4, '0')}`, {
              user_id: acct.userId,
              title: `笔记 ${i}`,
              content: body,
              pinned: false,
              created_at: stamp,
              updated_at: stamp,
            }),
            deleted_at: null,
          };
        }),
      };
    }
    yield* taskBatches(acct.userId);
  },
  path: '/notes',
  storage: { 'calendar.displaySettings': JSON.stringify({ showNotes: true }) },
  stored: { notes: NOTES, tasks: TASKS },
  data: { notes: NOTES },
  aims: { 'type into a note': 50 },
});
