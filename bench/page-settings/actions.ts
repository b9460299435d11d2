// The page side of the settings bench (driver.ts): opens "日历显示" from the account menu and
// moves the "单元格字号" slider one step at a time, up to 18 px and back down to 9 px; then
// opens "日历显示" again and again from the opened menu.
import { runFrames, type Ctx } from '../support/frames/page';
import { OPEN_DISPLAY_SETTINGS } from './labels';

const SLIDER = 'input[aria-label="单元格字号"]';
const byText = (ctx: Ctx, selector: string, text: string) =>
  [...ctx.doc().querySelectorAll<HTMLElement>(selector)].find((b) => b.textContent?.trim().endsWith(text)) ?? null;

let up = true;
let want = '';

const displaySettings = (ctx: Ctx) => ctx.$('[role="dialog"][aria-label="日历显示"]');

const displayButton = (ctx: Ctx) => byText(ctx, '[role="group"] button', '日历显示');

/** The account menu opened at the settings' group, untimed (either may still be open). */
async function openSettingsGroup(ctx: Ctx) {
  if (displayButton(ctx)) return;
  if (!ctx.$('[role="menu"] button[aria-expanded]')) {
    ctx.must('button[aria-label="账户菜单"]').click();
    await ctx.until(() => !!ctx.$('[role="menu"] button[aria-expanded]'), 'the account menu');
  }
  ctx.must('[role="menu"] button[aria-expanded]').click();
  await ctx.until(() => !!displayButton(ctx), 'the settings');
}

async function closeDisplaySettings(ctx: Ctx) {
  if (!displaySettings(ctx)) return;
  displaySettings(ctx)!.querySelector<HTMLElement>('button[aria-label="关闭"]')!.click();
  await ctx.until(() => !displaySettings(ctx), 'the settings dialog to close');
}

runFrames({
  ready: (ctx) => !!ctx.$(`[data-calendar-grid]:not([data-skeleton]) [data-date="${ctx.params.data.first}"] [data-task-more]`),
  setup: async (ctx) => {
    await openSettingsGroup(ctx);
    displayButton(ctx)!.click();
    await ctx.until(() => !!ctx.$(SLIDER), 'the slider');
    return { taskLines: ctx.doc().querySelectorAll('[data-calendar-grid] [data-task-summary]').length };
  },
  actions: [
    {
      label: 'one step of "单元格字号"',
      event: 'input',
      before: async (ctx) => {
        const value = Number(ctx.must<HTMLInputElement>(SLIDER).value);
        if (value >= 18) up = false;
        if (value <= 9) up = true;
        want = `${value + (up ? 1 : -1)}px`;
      },
      fire: (ctx) => ctx.input.step(ctx.must<HTMLInputElement>(SLIDER), up),
      done: (ctx) => {
        const line = ctx.$('[data-calendar-grid] [data-task-summary]');
        return !!line && ctx.win().getComputedStyle(line).fontSize === want;
      },
    },
    {
      label: OPEN_DISPLAY_SETTINGS,
      event: 'click',
      before: async (ctx) => {
        await closeDisplaySettings(ctx);
        await openSettingsGroup(ctx);
      },
      fire: (ctx) => ctx.input.click(displayButton(ctx)!),
      done: (ctx) => !!ctx.$(SLIDER),
      card: displaySettings,
      fades: ['dialog-in'],
      after: closeDisplaySettings,
    },
  ],
});
