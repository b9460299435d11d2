// The page side of the notes bench (driver.ts): one key at a time into the open note's content.
import { runFrames } from '../support/frames/page';

const FIELD = 'textarea[aria-label="笔记内容"]';
let length = 0;

runFrames({
  ready: (ctx) =>
    !!ctx.$(FIELD) && ctx.doc().querySelectorAll('[data-notes-list] [data-note-entry]').length >= Number(ctx.params.data.notes),
  actions: [
    {
      label: 'type into a note',
      event: 'input',
      before: async (ctx) => {
        length = ctx.must<HTMLTextAreaElement>(FIELD).value.length;
      },
      fire: (ctx) => ctx.input.type(ctx.must<HTMLTextAreaElement>(FIELD), 'a'),
      done: (ctx) => ctx.must<HTMLTextAreaElement>(FIELD).value.length > length,
    },
  ],
});
