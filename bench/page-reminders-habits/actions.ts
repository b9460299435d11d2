// The page side of the reminders and habits bench (driver.ts). Each dialog opens by its header
// button and closes by its close button, found by attribute (see closeDialog). An opening ends
// with the rows drawn with the dialog, its top; the rest follow in steps, and the actions inside
// the dialog start once every row is there.
import { onePixelFloor, runFrames, type Ctx } from '../support/frames/page';
import { CHECK_IN, HABITS, OPEN_HABITS, OPEN_REMINDERS, REMINDERS, REMINDERS_FLOOR, TYPE_IN_FORM } from './labels';

const GRID = '[data-calendar-grid]:not([data-skeleton])';
const FIRST_CARD = '[data-habit-card="bench-habit-0"]';
const dialog = (title: string) => `[role="dialog"][aria-label="${title}"]`;

/** Closes the dialog by its close button and waits until it has left the page. */
const closeDialog = (title: string) => async (ctx: Ctx) => {
  ctx.must(`${dialog(title)} button[aria-label="关闭"]`).click();
  await ctx.until(() => !ctx.$(dialog(title)), `${title} to close`);
};

const openReminders = async (ctx: Ctx) => {
  if (ctx.$(dialog('闹铃提醒'))) return;
  ctx.must('button[aria-label="闹铃提醒"]').click();
  await ctx.until(() => !!ctx.$(`[data-reminder-row]:nth-child(${REMINDERS})`), 'the reminder rows');
};

const openHabits = async (ctx: Ctx) => {
  if (ctx.$(dialog('习惯打卡'))) return;
  ctx.must('button[aria-label="习惯打卡"]').click();
  await ctx.until(() => !!ctx.$(`[data-habit-card]:nth-child(${HABITS})`), 'the habit cards');
};

const formText = (ctx: Ctx) => ctx.must<HTMLTextAreaElement>(`${dialog('闹铃提醒')} textarea[aria-label="提醒内容"]`);
let typedLength = 0;

/** The check-in button's label now and after the click: the bench's first habit flips each round. */
let turnTo = '';
const checkInButton = (ctx: Ctx) => {
  const undo = ctx.$(`${FIRST_CARD} button[aria-label="撤销今日打卡"]`);
  turnTo = undo ? '今日打卡' : '撤销今日打卡';
  return undo ?? ctx.must(`${FIRST_CARD} button[aria-label="今日打卡"]`);
};

runFrames({
  ready: (ctx) => !!ctx.$(GRID) && !!ctx.$('button[aria-label="闹铃提醒"]'),
  actions: [
    {
      label: OPEN_REMINDERS,
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('button[aria-label="闹铃提醒"]')),
      done: (ctx) => !!ctx.$('[data-reminder-row]'),
      card: (ctx) => ctx.$(dialog('闹铃提醒')),
      fades: ['dialog-in'],
      after: closeDialog('闹铃提醒'),
    },
    onePixelFloor(REMINDERS_FLOOR, (ctx) => ctx.must(dialog('闹铃提醒')), openReminders, closeDialog('闹铃提醒')),
    {
      label: TYPE_IN_FORM,
      event: 'input',
      before: async (ctx) => {
        await openReminders(ctx);
        typedLength = formText(ctx).value.length + 1;
      },
      fire: (ctx) => ctx.input.type(formText(ctx), 'a'),
      done: (ctx) => formText(ctx).value.length === typedLength,
      after: async (ctx) => {
        if (ctx.round === ctx.params.rounds) await closeDialog('闹铃提醒')(ctx);
      },
    },
    {
      label: OPEN_HABITS,
      event: 'click',
      fire: (ctx) => ctx.input.click(ctx.must('button[aria-label="习惯打卡"]')),
      done: (ctx) => !!ctx.$('[data-habit-card]'),
      card: (ctx) => ctx.$(dialog('习惯打卡')),
      fades: ['dialog-in'],
      after: closeDialog('习惯打卡'),
    },
    {
      label: CHECK_IN,
      event: 'click',
      // A checked habit moves to the end of the list, not with the click but when the sync brings
      // it back, seconds later: its button is brought into sight first, and the warm-up round
      // waits for that move, so no timed round has the button move away between its preparation
      // and the click (the click then went where the button had been, outside the window).
      before: async (ctx) => {
        await openHabits(ctx);
        checkInButton(ctx).scrollIntoView({ block: 'center' });
      },
      fire: (ctx) => ctx.input.click(checkInButton(ctx)),
      done: (ctx) => !!ctx.$(`${FIRST_CARD} button[aria-label="${turnTo}"]`),
      after: async (ctx) => {
        if (ctx.round === 0) await ctx.until(() => !!ctx.$(`${FIRST_CARD}:last-child`), 'the checked habit to move to the end of the list');
        if (ctx.round === ctx.params.rounds) await closeDialog('习惯打卡')(ctx);
      },
    },
  ],
});
