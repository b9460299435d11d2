// The page side of the countdown and statistics bench (driver.ts). The statistics page opens by
// its header link; the countdown page has no link on a desktop's calendar (the palette and the
// phone's bar lead there), so it opens by the router's own navigation, as those do.
import { runFrames, type Ctx } from '../support/frames/page';

const GRID = '[data-calendar-grid]:not([data-skeleton])';
const backToCalendar = async (ctx: Ctx) => {
  ctx.go('/');
  await ctx.until(() => !!ctx.$(GRID), 'the calendar');
};

runFrames({
  ready: (ctx) => !!ctx.$(`${GRID} [data-date="${ctx.params.data.first}"] [data-task-more]`),
  actions: [
    {
      label: 'open the countdown page',
      event: 'popstate',
      fire: async (ctx) => ctx.go('/anniversaries'),
      done: (ctx) => !!ctx.$('[data-countdown-rows] [data-countdown-row]'),
      after: backToCalendar,
    },
    {
      label: 'open the statistics page',
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('a[aria-label="统计"]')),
      done: (ctx) => !!ctx.$('[data-heat-cell]'),
      after: backToCalendar,
    },
  ],
});
