// Typing into a note, input to paint (the next frame after a key), in Chromium and in WebKitGTK
// (see support/frames), with 1,000 notes of 2,000 characters and 10,000 tasks in the store.
//
// Where the time goes in WebKitGTK (perf on its web process, JSC's JIT dump for the script's
// names; the rest by styles injected into the same page session, every round timed with and
// without, so both halves see the same load):
// - The key itself is cheap: 3-10 ms of script (the controlled field's render; the list's
//   entries are memoised and are not drawn again). Nearly all of the figure is the frame after.
// - WebKitGTK now paints without accelerated compositing where the machine has no GPU, as the
//   host does (support/webkit.mjs; this machine has none), and the composite of the next bullet
//   is gone. Back to back, 20 rounds, three pairs, load 9-13, p50/p95 ms, with compositing ->
//   without: typing 161/279 -> 100/138, 110/178 -> 112/160 and 169/210 -> 89/115; the change
//   floor 152/270 -> 31/33, 116/156 -> 31/37 and 115/148 -> 31/32; the key that changes nothing
//   31-33/214-234 -> 14/15-16. The next two bullets were measured with compositing; what typing
//   still costs without it was not profiled.
// - WebKitGTK here paints with Skia on the CPU and composites with GL on Mesa's llvmpipe (software
//   GL, eight threads in the web process). Any frame that changes anything on this screen waits
//   for its composite: recolouring one dot costs 55-230 ms p50 here against 35-45 ms on the
//   calendar (the change floor line), and 78 % of the web process's time during those frames was
//   llvmpipe. What makes this screen's composite dear is the two scrolling areas (the list and
//   the text field, each a composited layer) under the card's rounded clip: with the field's
//   overflow hidden the dot's p50 went 95 -> 36 ms, the list's 218 -> 56 ms, the card's corners
//   square 100 -> 57 ms, the card not clipping 89 -> 57 ms; the field's own rounded corners or
//   a layer of its own made no difference. So side by side the card no longer clips: the list
//   rounds its own corners (the screenshots are the same pixels) and the card's clip is left to
//   phones, where one pane shows at a time. Back-to-back runs, before -> after, p50/p95 ms:
//   Chromium typing 48.5/73.9 -> 25.2/31.7 and its change floor 48.7/83.9 -> 24.0/27.4 (its
//   software compositor paid for the rounded clip too; load 11-17); WebKitGTK typing 150/205 ->
//   149/186 and 118/122 -> 77/86, its change floor 76/111 -> 64/88 and 65/70 -> 39/43 (load 8-12).
//   What is left of WebKitGTK's composite is the floor here.
// - On top of that floor the key repaints the field's area, and with it the card's blurred
//   shadow (Skia blurs it on the CPU): with every box-shadow off, typing went 229/290 -> 153/203
//   ms p50/p95. The shadow is part of the look and stays, drawn by an element of its own beside
//   the card (CardShadow), the card having none of its own. Back-to-back runs of this bench,
//   the page build before and after, in turn, pinned to six cores, load 2-9 (other benches
//   running): WebKitGTK typing p50/p95, thirteen pairs of 40 or 80 rounds, median 96/134 ->
//   70/100 ms; faster in eleven pairs (by a median of 29 % at p50), the same in one, slower in
//   one (76/99 -> 104/124). It is the element, not its layer: with the layer's will-change
//   dropped from the built styles typing was as fast (70/90 and 65/82 ms beside 70/94 and 55/72
//   after, 96/153 and 102/134 before). Chromium typing, thirteen pairs: median
//   25.6/31.1 -> 27.5/32.1 ms, slower at p50 in eleven; not by the layer either (without it, no
//   faster in three runs), and no one stage of its trace accounts for it. The pictures are the
//   same pixels but for the dark card's bottom corners, where the shadow now lies over the
//   card's antialiased edge: 3-4 levels darker on some twenty pixels.
// - Without compositing, typing still took some 55 ms over the change floor in WebKitGTK. The
//   card's shadow is now drawn as four copies, each clipped to one band around the card
//   (CardShadow; see the month bench), and typing is at that floor. Back to back, 20 rounds,
//   two pairs, load 2-3, p50/p95 ms, before -> after: WebKitGTK typing 88/103 -> 29/44 and
//   86/97 -> 28/32 (change floor 31/32); Chromium 27.3/30.5 -> 27.6/32.6 and 27.9/31.1 ->
//   25.4/28.5.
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
