// The page side of the month bench (driver.ts): the actions a user takes on the month grid and
// in a day's panel, timed from input to paint by support/frames/page.ts.
import { dimLayerFloor, onePixelFloor, runFrames, type Ctx } from '../support/frames/page';
import { DIM_OFF_FLOOR, DIM_ON_FLOOR, PANEL_FLOOR } from './floors';

const str = (ctx: Ctx, key: string) => String(ctx.params.data[key]);
const heavyMonth = (ctx: Ctx) => `[data-date="${str(ctx, 'first')}"][data-in-month="true"] [data-task-more]`;
const nextMonth = (ctx: Ctx) => `[data-date="${str(ctx, 'nextFirst')}"][data-in-month="true"]`;
const panelRows = (ctx: Ctx) => `[data-day-panel="${str(ctx, 'day')}"] [data-task-row]`;
const button = (ctx: Ctx, text: string) =>
  [...ctx.doc().querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text) ?? null;

async function click(ctx: Ctx, selector: string, until: () => boolean, what: string) {
  ctx.must(selector).click();
  await ctx.until(until, what);
}

async function openPanel(ctx: Ctx) {
  if (ctx.$(panelRows(ctx))) return;
  await click(ctx, `[data-date="${str(ctx, 'day')}"]`, () => !!ctx.$(panelRows(ctx)), 'the day panel');
  // The card grows in: clicks aimed at its buttons wait until it stands still.
  await ctx.until(() => ctx.must('[role="dialog"]').getAnimations().every((a) => a.playState === 'finished'), 'the panel to settle');
}

async function closePanel(ctx: Ctx) {
  if (!ctx.$('[data-day-panel]')) return;
  ctx.must('[role="dialog"] button[aria-label="关闭"]').click();
  await ctx.until(() => !ctx.$('[data-day-panel]'), 'the day panel to close');
}

/** The open task whose row the task actions use: the first open one of the day. */
let rowId = '';
const row = (ctx: Ctx) => ctx.must(`[data-task-row="${rowId}"]`);
const rowDone = (ctx: Ctx) => row(ctx).textContent!.includes('已完成');
const rowContent = (ctx: Ctx) => row(ctx).querySelector('.truncate')!.textContent!;
let edited = '';

runFrames({
  ready: (ctx) => !!ctx.$(`[data-calendar-grid]:not([data-skeleton]) ${heavyMonth(ctx)}`),
  setup: async (ctx) => {
    await openPanel(ctx);
    const rows = [...ctx.doc().querySelectorAll<HTMLElement>(panelRows(ctx))];
    rowId = rows.find((r) => !r.textContent!.includes('已完成'))!.dataset.taskRow!;
    await closePanel(ctx);
    return { panelRows: rows.length, taskLines: ctx.doc().querySelectorAll('[data-task-summary]').length };
  },
  actions: [
    onePixelFloor(PANEL_FLOOR, (ctx) => ctx.must('[role="dialog"]'), openPanel, closePanel),
    dimLayerFloor(DIM_ON_FLOOR, true),
    dimLayerFloor(DIM_OFF_FLOOR, false),
    {
      label: 'switch month into the 2,000-task month',
      event: 'click',
      before: (ctx) => click(ctx, 'button[aria-label="下月"]', () => !!ctx.$(nextMonth(ctx)), 'the next month'),
      fire: (ctx) => ctx.input.click(ctx.must('button[aria-label="上月"]')),
      done: (ctx) => !!ctx.$(heavyMonth(ctx)),
    },
    {
      label: 'switch month out of the 2,000-task month',
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('button[aria-label="下月"]')),
      done: (ctx) => !!ctx.$(nextMonth(ctx)),
      after: (ctx) => click(ctx, 'button[aria-label="上月"]', () => !!ctx.$(heavyMonth(ctx)), 'the 2,000-task month'),
    },
    {
      label: 'open the day panel',
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must(`[data-date="${str(ctx, 'day')}"]`)),
      done: (ctx) => !!ctx.$(panelRows(ctx)),
      card: (ctx) => ctx.$('[data-day-panel]')?.closest('[role="dialog"]') ?? null,
      fades: ['dialog-in'],
      after: closePanel,
    },
    {
      label: 'close the day panel',
      event: 'keydown',
      before: openPanel,
      fire: (ctx) => ctx.input.press(ctx.must('input[aria-label="新任务"]'), 'Escape'),
      done: (ctx) => !ctx.$('[data-day-panel]'),
    },
    {
      label: 'complete a task',
      event: 'click',
      before: async (ctx) => {
        await openPanel(ctx);
        row(ctx).click();
        await ctx.until(() => !!button(ctx, '完成（1）'), 'the row selected');
      },
      fire: (ctx) => ctx.input.click(button(ctx, '完成（1）')!),
      done: rowDone,
      after: async (ctx) => {
        await ctx.until(() => !button(ctx, '完成（1）') && !ctx.$('[data-bulk-actions] button:disabled'), 'the completion written');
        row(ctx).click();
        await ctx.until(() => !!button(ctx, '未完成（1）'), 'the row selected');
        button(ctx, '未完成（1）')!.click();
        await ctx.until(() => !rowDone(ctx) && !ctx.$('[data-bulk-actions]'), 'the task reopened');
      },
    },
    {
      label: 'save an edit with Enter',
      event: 'keydown',
      before: async (ctx) => {
        await openPanel(ctx);
        row(ctx).querySelector<HTMLElement>('button[aria-label="修改任务"]')!.click();
        await ctx.until(() => !!ctx.$('input[aria-label="修改任务内容"]'), 'the editor');
        const field = ctx.must<HTMLInputElement>('input[aria-label="修改任务内容"]');
        await ctx.input.type(field, 'x');
        await ctx.until(() => field.value.endsWith('x'), 'the typed text');
        edited = field.value;
      },
      fire: (ctx) => ctx.input.press(ctx.must('input[aria-label="修改任务内容"]'), 'Enter'),
      // Saved as the user sees it: the editor closed and the row showing the new text.
      done: (ctx) => !ctx.$('input[aria-label="修改任务内容"]') && rowContent(ctx) === edited,
    },
  ],
});
