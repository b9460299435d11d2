// Typing into a note, input to paint (the next frame after a key), in Chromium and in WebKitGTK
// (see support/frames), with 1,000 notes of 2,000 characters and 10,000 tasks in the store.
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
