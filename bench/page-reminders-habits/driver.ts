// Seeds one account with 500 reminders and 30 habits with three years of daily check-ins, opens
// the real page build in headless Chromium against the real sync server, and times, median of
// 10 each: opening "闹铃提醒" to the frame after its list is drawn, opening "习惯打卡" to the
// frame after its cards are drawn, and one check-in to the frame after its button turned.
//
// Where the time goes, from Chromium traces of 10 rounds pinned to two cores (load 4-5), medians:
// - Either dialog with its list left out (a build made for the purpose) opens in about 30 ms: the
//   card, its form, the dim layer and the two frames the timing waits for. That is the floor here.
// - Reminders (~85 ms): 30-38 ms of script, half React and half building the 500 rows' 8,900
//   nodes (appendChild, setAttribute, each bell icon's SVG), then style 11, layout 7 and paint
//   15: the rows skip layout and paint out of sight. All rows are drawn in one go; drawing them
//   in slices would show the last row a dozen frames later.
// - Habits (~50 ms): 8 ms of script, style 12, layout 10, paint 20. Counting the streaks of three
//   years of check-ins took 80-110 ms of script per opening until a card's figures were kept per
//   record and day and counted from day numbers; the first opening of a session still counts them
//   (17 ms for these 30 habits in Node, 75 ms before).
// - The same openings in WebKitGTK (a throwaway frames bench with this seed, 15 rounds, three
//   back-to-back pairs, load 6-8, p50 ms): habits 221 -> 56, 244 -> 55, 228 -> 53; reminders
//   175-257 either way (its code is the same). There the dialog with its list left out opens in
//   33 ms, the rows cost the rest, and their bell icons (an inline SVG each) about a quarter of
//   it: rows built without the icon opened in 164 and 153 ms against 219 and 196 (not a change
//   made: the icon is the row's look). Without content-visibility on the rows it took 242 ms.
// - The two header buttons and the dialogs are still found by name, before and between the timed
//   clicks. Found by attribute instead, three back-to-back pairs pinned to two cores (load
//   5.6-7.2), medians in ms: reminders 85 -> 76, 93 -> 100, 76 -> 80; habits 58 -> 41, 52 -> 56,
//   39 -> 60; check-in 69 -> 58, 79 -> 73, 55 -> 74. No difference beyond the noise.
import { testHabit, testReminder } from '../../web/core/testing/records';
import { apiCall, createVerifiedAccount } from '../../web/e2e/support/account';
import { launchBrowser } from '../../web/e2e/support/browser';
import { startServer } from '../../web/e2e/support/server';
import { loadSignedIn } from '../../web/e2e/support/signedIn';
import { printAim } from '../support/aim';

const REMINDERS = 500;
const HABITS = 30;
const DAYS = 3 * 365;
const ROUNDS = 10;
const DAY_MS = 86_400_000;
const pad = (n: number) => String(n).padStart(2, '0');
const ymd = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const today = new Date();
const empty = { tasks: [], anniversaries: [], reminders: [], notes: [], class_schedules: [], habits: [], focus_sessions: [] };

declare global {
  interface Window {
    benchClick(target: string, done: string): Promise<number>;
  }
}

const server = await startServer({ webRoot: process.env.MERIVANE_E2E_WEB_ROOT || undefined });
const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
try {
  const acct = await createVerifiedAccount(server);
  const own = { user_id: acct.userId, created_at: 1_700_000_000_000, updated_at: 1_700_000_000_000 };
  const push = async (batch: Record<string, unknown[]>) => {
    const res = await apiCall(server, 'POST', '/sync/push', { ...empty, ...batch }, acct.accessToken);
    if (res.status !== 200) throw new Error(`seed push failed: ${res.status} ${JSON.stringify(res.body)}`);
  };
  // Past ones are finished, so the engine has nothing to announce while the figures are taken.
  const reminders = Array.from({ length: REMINDERS }, (_, i) => {
    const past = i % 5 === 0;
    return {
      ...testReminder(`bench-reminder-${i}`, {
        ...own,
        content: `提醒 ${i}：带上资料去三楼会议室`,
        trigger_at: today.getTime() + (past ? -1 : 1) * (i + 1) * 3_600_000,
        recurrence: i % 3 === 0 ? 'daily' : '',
        count: i % 6 === 0 ? 10 : null,
        finished: past,
        advance_days: i % 4 === 0 ? [1, 3] : [],
      }),
      deleted_at: null,
    };
  });
  for (let from = 0; from < REMINDERS; from += 250) await push({ reminders: reminders.slice(from, from + 250) });
  const habits = Array.from({ length: HABITS }, (_, i) => {
    const records: Record<string, 1> = {};
    // Yesterday and back three years, with a gap now and then; today stays open for the check-in.
    for (let d = 1; d <= DAYS; d++) if ((d + i) % 9 !== 0) records[ymd(new Date(today.getTime() - d * DAY_MS))] = 1;
    return {
      ...testHabit(`bench-habit-${i}`, {
        ...own,
        name: `习惯 ${i}`,
        schedule: i % 3 === 0 ? 'weekly' : 'daily',
        weekly_target: i % 3 === 0 ? 4 : 0,
        records,
      }),
      deleted_at: null,
    };
  });
  await push({ habits });

  const page = browser.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await loadSignedIn(page, server, acct, '/', { storage: { 'calendar.displaySettings': JSON.stringify({ showReminder: true, showHabits: true }) } });
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor({ timeout: 120_000 });
  // The close button is found by its attribute, not by its accessible name: working out names
  // reads `labels` of every button in the dialog, and each such list is kept up to date on every
  // later change to the page until the next full garbage collection. After closing the reminders
  // dialog that way (a thousand buttons), each next opening took about 100 ms longer than the one
  // before, in rounds run back to back.
  const close = async (name: string) => {
    const dialog = page.getByRole('dialog', { name, exact: true });
    await dialog.locator('button[aria-label="关闭"]').click();
    await dialog.waitFor({ state: 'detached' });
  };
  // The first sync has brought everything in before any figure is taken.
  await page.getByRole('button', { name: '闹铃提醒', exact: true }).click();
  await page.locator('[data-reminder-row]').nth(REMINDERS - 1).waitFor({ timeout: 180_000 });
  await close('闹铃提醒');
  await page.getByRole('button', { name: '习惯打卡', exact: true }).click();
  await page.locator('[data-habit-card]').nth(HABITS - 1).waitFor({ timeout: 180_000 });
  await close('习惯打卡');

  await page.evaluate(() => {
    // Click the element, wait for the marker, then for the next frame.
    window.benchClick = (selector, done) =>
      new Promise<number>((resolve, reject) => {
        const target = document.querySelector<HTMLElement>(selector);
        if (!target) return reject(new Error(`nothing at ${selector}`));
        const t0 = performance.now();
        target.click();
        const check = () => {
          if (document.querySelector(done)) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
          else requestAnimationFrame(check);
        };
        check();
      });
  });
  const click = (target: string, done: string) => page.evaluate(([t, d]) => window.benchClick(t, d), [target, done]);

  const openReminders: number[] = [];
  const openHabits: number[] = [];
  const checkIns: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    openReminders.push(await click('button[aria-label="闹铃提醒"]', `[data-reminder-row]:nth-child(${REMINDERS})`));
    await close('闹铃提醒');
    openHabits.push(await click('button[aria-label="习惯打卡"]', `[data-habit-card]:nth-child(${HABITS})`));
    const first = '[data-habit-card="bench-habit-0"]';
    const checked = await page.locator(`${first} button[aria-label="撤销今日打卡"]`).count();
    const [from, to] = checked ? ['撤销今日打卡', '今日打卡'] : ['今日打卡', '撤销今日打卡'];
    checkIns.push(await click(`${first} button[aria-label="${from}"]`, `${first} button[aria-label="${to}"]`));
    await close('习惯打卡');
  }

  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const of = `median of ${ROUNDS}, Chromium`;
  printAim({ label: `click "闹铃提醒" → ${REMINDERS} reminder rows drawn, ${of}`, value: median(openReminders), aim: 100, unit: 'ms' });
  printAim({ label: `click "习惯打卡" → ${HABITS} habit cards (${DAYS} days of check-ins) drawn, ${of}`, value: median(openHabits), aim: 100, unit: 'ms' });
  printAim({ label: `one check-in click → button turned, ${of}`, value: median(checkIns), aim: 100, unit: 'ms' });
} finally {
  await browser.close();
  await server.stop();
}
