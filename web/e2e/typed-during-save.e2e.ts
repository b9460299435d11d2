// Typing done in a dialog editor while its save is written, in Chromium against the real sync
// server, at the desktop and the phone size: the dialog stays until its draft has ended, and what
// was typed meanwhile is saved next. 课表设置: 总周数 saved while the server holds the request,
// 起始日 typed meanwhile. The class editor: a new 上课地点 saved while the page's local database
// holds the write, 教师 typed meanwhile. Screenshots of each dialog while its save waits, light and
// dark, go to test-results/.
import type { Locator, Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { holdTable, releaseTable } from './support/localDb';
import { desktopSize, phoneSize, shootSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords, storedRecord } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';
import { testClass } from '../core/testing/records';

const server = serverForFile({ beforeStop: closeAll });

const timetableOn = `localStorage.setItem('calendar.displaySettings', JSON.stringify({ showNotes: true, showTimetable: true }));`;

async function openSchedule(acct: TestAccount, viewport: typeof desktopSize): Promise<Page> {
  const page = await openSignedIn(server, acct, viewport, '/schedule', { initScript: timetableOn });
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });

/** The page syncs at once, as it does when the connection comes back. */
const syncNow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

describe.each([
  ['desktop', desktopSize],
  ['phone', phoneSize],
])('%s: typing during a dialog editor\'s slow save', { timeout: 180_000 }, (size, viewport) => {
  it('课表设置 stays until the 起始日 typed during the save of 总周数 is saved too', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await openSchedule(acct, viewport);
    // Each save of the settings waits at the server's door until the test lets it in.
    const held: Route[] = [];
    await page.route('**/api/v1/class-config', (route) => (route.request().method() === 'PUT' ? void held.push(route) : route.continue()));
    await button(page, '课表设置').filter({ visible: true }).click();
    const dialog = page.locator('[role="dialog"]').filter({ has: page.locator('[data-timetable-config]') });
    await dialog.getByLabel('总周数').fill('12');
    await button(dialog, '保存').click();
    await expect.poll(() => held.length, { timeout: 30_000 }).toBe(1);
    await dialog.getByLabel('起始日（第 1 周周一）').fill('2026-09-07');
    await shootSchemes(page, `timetable-settings-typed-during-save-${size}`);

    await held[0].continue();
    // The draft has not ended: the start typed meanwhile is the next save, and the dialog waits for it.
    await expect.poll(() => held.length, { timeout: 30_000 }).toBe(2);
    expect(await dialog.count()).toBe(1);
    await held[1].continue();
    await dialog.waitFor({ state: 'detached' });
    const stored = await apiCall(server, 'GET', '/class-config', undefined, acct.accessToken);
    const config = stored.body.data.class_config;
    expect({ weeks: config.term_weeks, start: config.term_start }).toEqual({ weeks: 12, start: '2026-09-07' });
  });

  it('the class editor saves the 教师 typed while the new 上课地点 was written', async () => {
    const acct = await createVerifiedAccount(server);
    const now = Date.now();
    const weekday = new Date().getDay() || 7;
    const lesson = testClass(crypto.randomUUID(), { user_id: acct.userId, weekday, teacher: '', created_at: now, updated_at: now, deleted_at: null });
    await pushRecords(server, acct, { class_schedules: [lesson] });
    const page = await openSchedule(acct, viewport);
    await page.locator(`[data-class-entry="${lesson.id}"]`).filter({ visible: true }).click();
    const editor = page.getByRole('dialog', { name: '编辑课程' });
    await editor.getByLabel('上课地点').fill('B204');

    // The local database is busy: the save's write waits, and the user types on.
    await holdTable(page, 'classSchedules');
    await button(editor, '保存').click();
    await button(editor, '保存中…').waitFor();
    await editor.getByLabel('教师（可选）').fill('王老师');
    await shootSchemes(page, `class-editor-typed-during-save-${size}`);
    await releaseTable(page);
    await editor.waitFor({ state: 'detached' });

    await expect
      .poll(
        async () => {
          await syncNow(page);
          const copy = await storedRecord(server, acct.accessToken, 'class_schedules', lesson.id);
          return { location: copy.location, teacher: copy.teacher };
        },
        { timeout: 30_000 },
      )
      .toEqual({ location: 'B204', teacher: '王老师' });
  });
});
