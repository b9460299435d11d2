// The dark scheme as a user with reminders, habits and the timetable on meets it in Chromium
// against the real sync server: the reminders dialog's fields, the day panel's and the timetable
// settings' date and time fields are dark surfaces in the dark scheme with the browser's own
// parts dark too, a button focused from the keyboard has no white ring, and the four quadrants
// keep their own colours and visible frames. Screenshots of the reminders dialog, the quadrant
// view, the month grid with its habit tally and the timetable at 1400×900 and 390×844, light and
// dark, go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { addDaysYmd, todayYmd } from '../core/domain/dates';
import { testHabit, testReminder, testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { desktopSize, phoneSize, shootOpened, shootSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });
let acct: TestAccount;
const DARK_SURFACE = 'rgb(19, 28, 46)';

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name, exact: true });

beforeAll(async () => {
  acct = await createVerifiedAccount(server);
  const now = Date.now();
  const mine = { user_id: acct.userId, created_at: now, updated_at: now, deleted_at: null };
  const today = todayYmd();
  await pushRecords(server, acct, {
    tasks: [
      testTask(crypto.randomUUID(), { ...mine, content: '交季度报告', date: today, priority: 'high', time: '09:30' }),
      testTask(crypto.randomUUID(), { ...mine, content: '准备年会', date: addDaysYmd(today, 5), priority: 'high' }),
      testTask(crypto.randomUUID(), { ...mine, content: '回复邮件', date: today, priority: 'medium' }),
      testTask(crypto.randomUUID(), { ...mine, content: '整理书架', date: addDaysYmd(today, 9) }),
    ],
    reminders: [testReminder(crypto.randomUUID(), { ...mine, content: '交房租', trigger_at: now + 86_400_000 })],
    habits: [
      testHabit(crypto.randomUUID(), { ...mine, name: '晨跑', records: { [today]: 1 } }),
      testHabit(crypto.randomUUID(), { ...mine, name: '读书' }),
    ],
  });
});

/** Background, scheme and white-ringedness of the element, once its transitions have ended. */
async function looksOf(target: Locator): Promise<{ background: string; scheme: string; shadow: string }> {
  await target.page().waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  return target.evaluate((el) => {
    const style = getComputedStyle(el);
    return { background: style.backgroundColor, scheme: style.colorScheme, shadow: style.boxShadow };
  });
}

/** Every date, time and select field and text box in `scope` is a dark surface with dark browser parts. */
async function expectDarkFields(scope: Locator, atLeast: number): Promise<void> {
  const fields = scope.locator('input[type="date"], input[type="time"], select, textarea');
  const count = await fields.count();
  expect(count).toBeGreaterThanOrEqual(atLeast);
  for (let i = 0; i < count; i++) {
    const field = await fields.nth(i).getAttribute('aria-label');
    const { background, scheme } = await looksOf(fields.nth(i));
    expect({ field, background, scheme }).toEqual({ field, background: DARK_SURFACE, scheme: 'dark' });
  }
}

describe('dark scheme', { timeout: 300_000 }, () => {
  it('dark fields and focus rings, the quadrants in their colours, and screenshots of the screens', async () => {
    const page = await openSignedIn(server, acct, desktopSize, '/', {
      initScript: `localStorage.setItem('calendar.displaySettings', JSON.stringify({ showReminder: true, showHabits: true, showTimetable: true }))`,
    });
    page.setDefaultTimeout(30_000);
    const today = todayYmd();
    const todayCell = page.locator(`[data-calendar-grid] [data-date="${today}"]`);
    await todayCell.locator('[data-habit-tally]', { hasText: '✓1/2' }).waitFor();
    await shootSchemes(page, 'looks-month-desktop');

    await page.emulateMedia({ colorScheme: 'dark' });

    // The reminders dialog: the new reminder's fields, a row being edited, and a focused "修改".
    await button(page, '闹铃提醒').click();
    const reminders = dialog(page, '闹铃提醒');
    const row = reminders.locator('[data-reminder-row]', { hasText: '交房租' });
    await row.waitFor();
    await expectDarkFields(reminders, 5);
    await reminders.getByRole('textbox', { name: '提醒内容' }).focus();
    const edit = button(row, '修改');
    for (let i = 0; i < 8 && !(await edit.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('Tab');
    const focused = await looksOf(edit);
    expect(focused.shadow).toContain('rgb(19, 28, 46)');
    expect(focused.shadow).not.toContain('255, 255, 255');
    await shootSchemes(page, 'looks-reminders-focus-desktop');
    await page.emulateMedia({ colorScheme: 'dark' });
    await edit.click();
    await expectDarkFields(row, 1);
    await row.getByRole('textbox', { name: '修改提醒内容' }).press('Escape');
    await shootOpened(page, 'looks-reminders', reminders);
    await reminders.getByLabel('关闭', { exact: true }).click();
    await reminders.waitFor({ state: 'detached' });

    // The day panel's time field.
    await page.emulateMedia({ colorScheme: 'dark' });
    await todayCell.click();
    const panel = dialog(page, `${today} 的任务`);
    await panel.getByRole('textbox', { name: '新任务' }).waitFor();
    await expectDarkFields(panel, 1);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    // The quadrants: each frame in its own dark tint, the neutral one's border still visible.
    await button(page, '象限').click();
    await page.locator('[data-quadrant-grid]').waitFor();
    const frames = await page.locator('[data-quadrant] > div').evaluateAll((els) =>
      els.map((el) => {
        const style = getComputedStyle(el);
        return [el.parentElement!.dataset.quadrant, style.backgroundColor, style.borderTopColor];
      }),
    );
    expect(frames).toEqual([
      ['important-urgent', 'rgb(42, 21, 23)', expect.stringContaining('oklch(0.885 0.062 18.334')],
      ['important', 'rgb(42, 31, 8)', expect.stringContaining('oklch(0.924 0.12 95.746')],
      ['urgent', 'rgb(12, 29, 46)', expect.stringContaining('oklch(0.901 0.058 230.902')],
      ['neither', expect.any(String), 'rgb(148, 163, 184)'],
    ]);
    await shootSchemes(page, 'looks-quadrant-desktop');
    await button(page, '月').click();

    // The phone's month tab with the habit tally.
    await page.setViewportSize(phoneSize);
    await button(page, '月历').click();
    await todayCell.locator('[data-habit-tally]').waitFor();
    await shootSchemes(page, 'looks-month-mobile');
    await page.setViewportSize(desktopSize);

    // The timetable settings' date and time fields; the page at both sizes.
    await page.goto(`${server.origin}/schedule`);
    await page.locator('[data-week-grid]').waitFor();
    await page.emulateMedia({ colorScheme: 'dark' });
    await button(page, '课表设置').filter({ visible: true }).click();
    const settings = dialog(page, '课表设置');
    await expectDarkFields(settings, 3);
    await settings.getByLabel('关闭', { exact: true }).click();
    await settings.waitFor({ state: 'detached' });
    await page.emulateMedia({ colorScheme: 'light' });
    await shootOpened(page, 'looks-timetable', page.locator('[data-screen="schedule"]'));
  });
});
