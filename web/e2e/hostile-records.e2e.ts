// Records of the wrong shapes, as another account of a shared workspace (or a faulty device of
// the user's own) can push them through the sync API, in Chromium against the real sync server:
// an object as a title, tags as a text or an object, nulls, a 200,000-character text, an
// impossible date, a trigger time "x". The owner's month, week and quadrant views, the phone's
// agenda, the search, the Ctrl+K palette, the countdown page and the statistics still draw
// with the owner's own records, nothing throws, and the server keeps every record as it was.
// Names every object inherits ("__proto__", "constructor") as a week pattern or countdown rules,
// and a daily reminder due at the earliest time a Date holds, leave the timetable, the countdown
// page and the reminders dialog drawing too, at both sizes, light and dark. So do a repeating task
// and reminder whose count is an object that cannot be converted to a number, pushed by another
// device of the owner's: the phone's agenda, the desktop's day panel and the reminders dialog,
// also after a reload.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { todayYmd } from '../core/domain/dates';
import { testAnniversary, testClass, testReminder, testTask } from '../core/testing/records';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { desktopSize, phoneSize, shootSchemes, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords, pushRecords } from './support/serverRecords';
import { sharedWorkspace } from './support/sharedWorkspace';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });
let owner: TestAccount;
let member: TestAccount;

// Within the server's 256 KiB per record, so the server stores it.
const HUGE = 'x'.repeat(200_000);

/** Fields stamped now, of an account, in a workspace; every record is live. */
function stamp(acct: TestAccount, workspace: string | null) {
  const now = Date.now();
  return { user_id: acct.userId, sub_account_id: workspace, created_at: now, updated_at: now, deleted_at: null };
}

function hostileTasks(acct: TestAccount, workspace: string): unknown[] {
  const today = todayYmd();
  const own = stamp(acct, workspace);
  const task = (fields: Record<string, unknown>) => ({ ...testTask(crypto.randomUUID(), { date: today }), ...own, ...fields });
  return [
    task({ content: { text: '坏任务' } }),
    task({ content: '坏数据 文本标签', tags: '工作,生活' }),
    task({ content: '坏数据 对象标签', tags: { a: 1 }, subtasks: '子任务' }),
    task({ content: null, tags: null, subtasks: null, priority: null, time: null, recurrence: null, sort_order: null }),
    task({ content: HUGE }),
    task({ content: '坏数据 不存在的日子', date: '2025-02-30' }),
    task({ content: '坏数据 无日期', date: null }),
    task({ content: ['坏数据'], postpone_count: 'NaN', finished: { yes: true }, recurrence: { every: 2 }, completed: 'x' }),
  ];
}

function hostileCountdowns(acct: TestAccount, workspace: string): unknown[] {
  const today = todayYmd();
  const own = stamp(acct, workspace);
  const day = (fields: Record<string, unknown>) => ({ ...testAnniversary(crypto.randomUUID(), { target_date: today }), ...own, ...fields });
  return [
    day({ title: { name: '坏倒数日' } }),
    day({ title: '坏数据 规则文本', rules: 'yearly', color: null, category: 7 }),
    day({ title: '坏数据 不存在的日子', target_date: '2025-13-45' }),
    day({ title: HUGE, rules: null, calendar: { lunar: true } }),
    day({ title: '坏数据 原型规则', rules: ['yearly', '__proto__', 'constructor'] }),
    day({ title: '坏数据 元年', target_date: '0001-01-01', calendar: 'lunar' }),
  ];
}

function hostileReminders(acct: TestAccount, workspace: string | null): unknown[] {
  const own = stamp(acct, workspace);
  const soon = Date.now() + 3_600_000;
  const reminder = (fields: Record<string, unknown>) => ({ ...testReminder(crypto.randomUUID(), { trigger_at: soon }), ...own, ...fields });
  return [
    reminder({ content: '坏数据 时间', trigger_at: 'x' }),
    reminder({ content: { text: '坏提醒' } }),
    reminder({ content: '坏数据 提前', advance_days: '1,2', recurrence: 5, trigger_at: String(soon) }),
    reminder({ content: HUGE, trigger_at: null, fired_count: 'many' }),
    reminder({ content: '坏数据 远古', trigger_at: -8.64e15, recurrence: 'daily' }),
  ];
}

function hostileClasses(acct: TestAccount): unknown[] {
  const own = stamp(acct, null);
  const lesson = (fields: Record<string, unknown>) => ({ ...testClass(crypto.randomUUID()), ...own, ...fields });
  return [
    lesson({ name: '坏课程 原型', weekday: 1, period: 1, week_pattern: '__proto__' }),
    lesson({ name: '坏课程 构造', weekday: 2, period: 2, week_pattern: 'constructor', color: 'function' }),
    lesson({ name: '好课程', weekday: 3, period: 1, week_pattern: 'odd' }),
  ];
}

/** A count no number can be read from: converting it throws. */
const UNCONVERTIBLE_COUNT = { valueOf: 0, toString: 0 };

function unconvertibleCounts(acct: TestAccount): Partial<Record<'tasks' | 'reminders', unknown[]>> {
  const own = stamp(acct, null);
  return {
    tasks: [
      { ...testTask(crypto.randomUUID(), { date: todayYmd(), content: '背单词 坏次数', recurrence: 'daily' }), ...own, count: UNCONVERTIBLE_COUNT },
      { ...testTask(crypto.randomUUID(), { date: todayYmd(), content: '跑步 文本次数', recurrence: 'weekly' }), ...own, count: 'x' },
    ],
    reminders: [
      { ...testReminder(crypto.randomUUID(), { trigger_at: Date.now() + 3_600_000, content: '喝水 坏次数', recurrence: 'daily' }), ...own, count: UNCONVERTIBLE_COUNT },
    ],
  };
}

beforeAll(async () => {
  [owner, member] = await Promise.all([createVerifiedAccount(server), createVerifiedAccount(server)]);
  const workspace = await sharedWorkspace(server, owner, member);
  const today = todayYmd();
  // The owner's own records, pushed from another device of theirs.
  const mine = stamp(owner, null);
  await pushRecords(server, owner, {
    tasks: [{ ...testTask(crypto.randomUUID(), { date: today, content: '整理书架' }), ...mine }],
    anniversaries: [{ ...testAnniversary(crypto.randomUUID(), { target_date: today, title: '妈妈生日' }), ...mine }],
    reminders: [{ ...testReminder(crypto.randomUUID(), { trigger_at: Date.now() + 7_200_000, content: '交房租' }), ...mine }],
  });
  // The member fills the shared workspace; reminders stay private to whoever pushes them, so a
  // faulty device of the owner's own pushes those.
  await pushRecords(server, member, {
    tasks: hostileTasks(member, workspace),
    anniversaries: hostileCountdowns(member, workspace),
    reminders: hostileReminders(member, workspace),
  });
  await pushRecords(server, owner, { reminders: hostileReminders(owner, null), class_schedules: hostileClasses(owner) });
});

/** Every fault a page meets: uncaught errors, and the notice of an error boundary. */
function watchFaults(page: Page): string[] {
  const faults: string[] = [];
  page.on('pageerror', (error) => faults.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && message.text().startsWith('[page fault]')) faults.push(message.text());
  });
  return faults;
}

async function noFaultShown(page: Page, faults: string[]): Promise<void> {
  expect(await page.locator('[data-page-fault]').count()).toBe(0);
  expect(faults).toEqual([]);
}

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

describe('records of the wrong shapes from a shared workspace', { timeout: 300_000 }, () => {
  it('leave the month, week, quadrant, search, palette, countdown page and statistics drawing', async () => {
    const page = await openSignedIn(server, owner, desktopSize, '/');
    page.setDefaultTimeout(30_000);
    const faults = watchFaults(page);
    const grid = page.locator('[data-calendar-grid]:not([data-skeleton])');
    await grid.getByText('整理书架').waitFor();
    // The repairable ones are there too, drawn with what could be read of them.
    await grid.getByText('坏数据 文本标签').waitFor();
    await noFaultShown(page, faults);

    await button(page, '周').click();
    await page.locator('[data-week-grid]').getByText('整理书架').waitFor();
    await noFaultShown(page, faults);
    await button(page, '象限').click();
    await page.getByText('整理书架').first().waitFor();
    await noFaultShown(page, faults);
    await button(page, '月').click();
    await grid.getByText('整理书架').waitFor();

    await button(page, '全局搜索').click();
    const search = page.getByRole('dialog', { name: '全局搜索' });
    await search.getByRole('searchbox', { name: '搜索' }).fill('坏数据');
    await search.getByText('坏数据 文本标签').waitFor();
    await search.getByText('坏数据 规则文本').waitFor();
    await noFaultShown(page, faults);
    await page.keyboard.press('Escape');
    await search.waitFor({ state: 'detached' });

    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: '命令面板' });
    await page.keyboard.type('坏数据');
    await palette.getByRole('group', { name: '搜索结果' }).getByRole('option', { name: /文本标签/ }).waitFor();
    await noFaultShown(page, faults);
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });

    await page.goto(`${server.origin}/anniversaries`);
    await page.getByText('妈妈生日').filter({ visible: true }).first().waitFor();
    await noFaultShown(page, faults);

    await page.goto(`${server.origin}/stats`);
    await page.locator('[data-heat-cell]').first().waitFor();
    await noFaultShown(page, faults);

    // The week view is the one saved, so a reload opens it again: it still draws.
    await page.goto(`${server.origin}/`);
    await button(page, '周').click();
    await page.reload();
    await page.locator('[data-week-grid]').getByText('整理书架').waitFor();
    await noFaultShown(page, faults);
  });

  it("leave the phone's agenda drawing", async () => {
    const page = await openSignedIn(server, owner, phoneSize, '/', { hasTouch: true });
    page.setDefaultTimeout(30_000);
    const faults = watchFaults(page);
    await page.locator('[data-day-list] [data-task-id]', { hasText: '整理书架' }).waitFor();
    await page.locator('[data-day-list] [data-task-id]', { hasText: '坏数据 对象标签' }).waitFor();
    await noFaultShown(page, faults);
  });

  it('leave the timetable, the countdown rules and a reminder due at the earliest time drawing', async () => {
    const page = await openSignedIn(server, owner, desktopSize, '/schedule', {
      initScript: `localStorage.setItem('calendar.displaySettings', '${JSON.stringify({ showTimetable: true, showReminder: true })}')`,
    });
    page.setDefaultTimeout(30_000);
    const faults = watchFaults(page);
    await page.locator('[data-week-grid]').getByText('坏课程 原型').waitFor();
    await page.locator('[data-week-grid]').getByText('好课程').waitFor();
    expect(await page.locator('[data-week-grid] [data-pattern-badge]').allTextContents()).toEqual(['单周']);
    await noFaultShown(page, faults);
    await shootSizesAndSchemes(page, 'hostile-timetable');

    await page.goto(`${server.origin}/anniversaries`);
    const meta = page.locator('[data-countdown-row]', { hasText: '坏数据 原型规则' }).locator('[data-countdown-meta]');
    expect(await meta.textContent()).toMatch(/ · 整年$/);
    await page.locator('[data-countdown-row]', { hasText: '坏数据 元年' }).waitFor();
    await noFaultShown(page, faults);
    await shootSizesAndSchemes(page, 'hostile-countdowns');

    await page.goto(`${server.origin}/`);
    await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
    await button(page, '闹铃提醒').click();
    const reminders = page.getByRole('dialog', { name: '闹铃提醒', exact: true });
    const far = reminders.locator('[data-reminder-row]', { hasText: '坏数据 远古' });
    await far.waitFor();
    expect(await far.locator('.nums').textContent()).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
    await noFaultShown(page, faults);
    await shootSizesAndSchemes(page, 'hostile-reminders');
  });

  it('are kept on the server as they were, beside the intact records of the owner', async () => {
    const tasks = await liveRecords(server, owner.accessToken, 'tasks');
    expect(tasks.find((t) => t.content === '整理书架')).toMatchObject({ date: todayYmd(), tags: [], completed: false });
    expect(tasks.find((t) => t.content === '坏数据 文本标签')).toMatchObject({ tags: '工作,生活' });
    expect(tasks.some((t) => t.content === HUGE)).toBe(true);
    expect(tasks.find((t) => t.content === '坏数据 不存在的日子')).toMatchObject({ date: '2025-02-30' });
    const countdowns = await liveRecords(server, owner.accessToken, 'anniversaries');
    expect(countdowns.find((a) => a.title === '妈妈生日')).toMatchObject({ target_date: todayYmd(), rules: ['yearly'] });
    const reminders = await liveRecords(server, owner.accessToken, 'reminders');
    expect(reminders.find((r) => r.content === '交房租')).toMatchObject({ advance_days: [] });
    expect(reminders.find((r) => r.content === '坏数据 时间')).toMatchObject({ trigger_at: 'x' });
    // Read as finished, the reminder due at the earliest time was never fired nor moved on.
    expect(reminders.find((r) => r.content === '坏数据 远古')).toMatchObject({ trigger_at: -8.64e15, fired_count: 0 });
  });
});

describe('a repeating task and reminder whose count cannot be converted to a number', { timeout: 300_000 }, () => {
  const SHOW_REMINDERS = `localStorage.setItem('calendar.displaySettings', '${JSON.stringify({ showReminder: true })}')`;
  // An account of its own, so these records crowd no other test's days.
  let counted: TestAccount;

  beforeAll(async () => {
    counted = await createVerifiedAccount(server);
    await pushRecords(server, counted, unconvertibleCounts(counted));
  });

  /** No fault, and no count read as a number that is none ("剩 NaN 次"). */
  async function drawnSound(page: Page, faults: string[]): Promise<void> {
    await noFaultShown(page, faults);
    expect(await page.getByText('出了点问题').count()).toBe(0);
    expect(await page.locator('body').textContent()).not.toMatch(/NaN/);
  }

  it("leave the phone's agenda and reminders drawing, also after a reload", async () => {
    const page = await openSignedIn(server, counted, phoneSize, '/', { hasTouch: true, initScript: SHOW_REMINDERS });
    page.setDefaultTimeout(30_000);
    const faults = watchFaults(page);
    for (const pass of ['first', 'reloaded']) {
      if (pass === 'reloaded') await page.reload();
      await page.locator('[data-day-list] [data-task-id]', { hasText: '背单词 坏次数' }).waitFor();
      await page.locator('[data-day-list] [data-task-id]', { hasText: '跑步 文本次数' }).waitFor();
      await drawnSound(page, faults);
    }
    await shootSchemes(page, 'unconvertible-count-agenda-mobile');
    await button(page, '我的').click();
    await page.getByRole('dialog', { name: '我的' }).getByRole('button', { name: '闹铃提醒' }).click();
    await page.getByRole('dialog', { name: '闹铃提醒', exact: true }).locator('[data-reminder-row]', { hasText: '喝水 坏次数' }).waitFor();
    await drawnSound(page, faults);
    await shootSchemes(page, 'unconvertible-count-reminders-mobile');
  });

  it("leave the desktop's day panel and reminders drawing, also after a reload", async () => {
    const page = await openSignedIn(server, counted, desktopSize, '/', { initScript: SHOW_REMINDERS });
    page.setDefaultTimeout(30_000);
    const faults = watchFaults(page);
    const panel = page.getByRole('dialog', { name: `${todayYmd()} 的任务` });
    for (const pass of ['first', 'reloaded']) {
      if (pass === 'reloaded') await page.reload();
      await page.locator(`[data-calendar-grid]:not([data-skeleton]) [data-date="${todayYmd()}"]`).click();
      await panel.locator('[data-task-row]', { hasText: '背单词 坏次数' }).waitFor();
      await panel.locator('[data-task-row]', { hasText: '跑步 文本次数' }).waitFor();
      await drawnSound(page, faults);
    }
    await shootSchemes(page, 'unconvertible-count-day-panel-desktop');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await button(page, '闹铃提醒').click();
    await page.getByRole('dialog', { name: '闹铃提醒', exact: true }).locator('[data-reminder-row]', { hasText: '喝水 坏次数' }).waitFor();
    await drawnSound(page, faults);
    await shootSchemes(page, 'unconvertible-count-reminders-desktop');
  });
});
