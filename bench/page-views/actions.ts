// The page side of the views bench (driver.ts): from the month view to "年" and to "象限" (and
// back, untimed), then "周" and its "下一周" step.
import { runFrames, type Ctx } from '../support/frames/page';

const button = (ctx: Ctx, text: string) =>
  [...ctx.doc().querySelectorAll<HTMLElement>('button')].find(
    (b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text,
  ) ?? null;
const toMonth = async (ctx: Ctx) => {
  button(ctx, '月')!.click();
  await ctx.until(() => !!ctx.$('[data-calendar-grid]'), 'the month view');
};
const weekHead = (ctx: Ctx) => ctx.$('[data-week-head]')?.getAttribute('data-week-head') ?? '';
let wantWeek = '';

runFrames({
  ready: (ctx) => !!ctx.$('[data-calendar-grid]:not([data-skeleton])'),
  actions: [
    {
      label: 'switch to the year view',
      event: 'click',
      fire: (ctx) => ctx.input.click(button(ctx, '年')!),
      done: (ctx) => !!ctx.$('[data-year-grid]'),
      after: toMonth,
    },
    {
      label: 'switch to the quadrant view',
      event: 'click',
      fire: (ctx) => ctx.input.click(button(ctx, '象限')!),
      done: (ctx) => !!ctx.$('[data-quadrant-grid]'),
      after: toMonth,
    },
    {
      label: 'one "下一周" step',
      event: 'click',
      before: async (ctx) => {
        if (!ctx.$('[data-week-grid]')) {
          button(ctx, '周')!.click();
          await ctx.until(() => !!ctx.$('[data-week-grid]'), 'the week view');
        }
        const monday = new Date(`${weekHead(ctx)}T00:00:00`);
        const next = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 7);
        wantWeek = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`;
      },
      fire: (ctx) => ctx.input.click(button(ctx, '下一周')!),
      done: (ctx) => weekHead(ctx) === wantWeek,
    },
  ],
});
