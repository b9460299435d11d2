// Typing done while a write or a request of the page runs, in Chromium against the real sync
// server: one editor's save ends only its own editor (another opened meanwhile keeps its typing
// and saves it), and a screen that clears a field or closes once a create or a request ends keeps
// what was typed while it ran. The page's local database holds the table written, or the test
// holds the request at the server's door, until the typing is done. Screenshots of each screen
// while it waits, light and dark, go to test-results/.
import type { Locator, Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { holdTable, localRows, releaseTable } from './support/localDb';
import { pageDays } from './support/pageDays';
import { desktopSize, phoneSize, shootSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';
import { testHabit, testReminder, testTask } from '../core/testing/records';

const server = serverForFile({ beforeStop: closeAll });

const modulesOn = `localStorage.setItem('calendar.displaySettings', JSON.stringify({ showReminder: true, showHabits: true, showTimetable: true }));`;

async function open(acct: TestAccount, viewport: typeof desktopSize, path = '/'): Promise<Page> {
  const page = await openSignedIn(server, acct, viewport, path, { initScript: modulesOn });
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name, exact: true });

/** Resolves once the local table holds a row with these fields. */
async function stored(page: Page, table: string, fields: Record<string, unknown>): Promise<void> {
  await expect
    .poll(async () => (await localRows(page, table)).some((row) => Object.entries(fields).every(([k, v]) => row[k] === v)), {
      timeout: 30_000,
    })
    .toBe(true);
}

/** Two live records of a kind on the server, written now, as another device of the account made them. */
async function pushTwo<T>(acct: TestAccount, build: (id: string, now: number, which: 0 | 1) => T, kind: 'tasks' | 'reminders' | 'habits'): Promise<[T, T]> {
  const now = Date.now();
  const two: [T, T] = [build(crypto.randomUUID(), now, 0), build(crypto.randomUUID(), now + 1, 1)];
  await pushRecords(server, acct, { [kind]: two });
  return two;
}

interface TwoEditors {
  screen: string;
  sizes: ReadonlyArray<readonly [string, typeof desktopSize]>;
  table: string;
  /** Makes the two records named; their ids. */
  make: (acct: TestAccount, page: Page, names: readonly [string, string]) => Promise<[string, string]>;
  names: readonly [string, string];
  /** Opens the screen, once the records are shown. */
  openScreen: (page: Page) => Promise<Locator>;
  row: (scope: Locator, id: string) => Locator;
  start: (row: Locator, name: string) => Promise<void>;
  field: string;
  save: (row: Locator) => Promise<void>;
  /** The stored field the editor edits. */
  stores: string;
}

const dayPanel = (page: Page, day: string) => page.getByRole('dialog', { name: `${day} 的任务` });

/** Today's panel: from its day in the month grid, or from "+" on a phone. */
async function openToday(page: Page): Promise<Locator> {
  const { today } = await pageDays(page);
  if (page.viewportSize()!.width < 640) await button(page, '添加今日任务').click();
  else await page.locator(`[data-calendar-grid] [data-date="${today}"]`).click();
  return dayPanel(page, today);
}

const twoEditors: TwoEditors[] = [
  {
    screen: 'the day panel',
    sizes: [
      ['desktop', desktopSize],
      ['phone', phoneSize],
    ],
    table: 'tasks',
    names: ['写周报', '交房租'],
    make: async (acct, page, names) => {
      const { today } = await pageDays(page);
      const tasks = await pushTwo(acct, (id, now, which) => testTask(id, { user_id: acct.userId, date: today, content: names[which], created_at: now, updated_at: now, deleted_at: null }), 'tasks');
      return [tasks[0].id, tasks[1].id];
    },
    openScreen: openToday,
    row: (scope, id) => scope.locator(`[data-task-row="${id}"]`),
    start: (row) => button(row, '修改任务').click(),
    field: '修改任务内容',
    save: (row) => row.getByRole('textbox', { name: '修改任务内容' }).press('Enter'),
    stores: 'content',
  },
  {
    screen: '闹铃提醒',
    sizes: [['desktop', desktopSize]],
    table: 'reminders',
    names: ['交电费', '取快递'],
    make: async (acct, _page, names) => {
      const reminders = await pushTwo(acct, (id, now, which) => testReminder(id, { user_id: acct.userId, content: names[which], trigger_at: now + 86_400_000, created_at: now, updated_at: now, deleted_at: null }), 'reminders');
      return [reminders[0].id, reminders[1].id];
    },
    openScreen: async (page) => {
      await button(page, '闹铃提醒').click();
      return dialog(page, '闹铃提醒');
    },
    row: (scope, id) => scope.locator(`[data-reminder-row="${id}"]`),
    start: (row) => button(row, '修改').click(),
    field: '修改提醒内容',
    save: (row) => button(row, '保存').click(),
    stores: 'content',
  },
  {
    screen: '习惯打卡',
    sizes: [['desktop', desktopSize]],
    table: 'habits',
    names: ['晨跑', '读书'],
    make: async (acct, _page, names) => {
      const habits = await pushTwo(acct, (id, now, which) => testHabit(id, { user_id: acct.userId, name: names[which], created_at: now, updated_at: now, deleted_at: null }), 'habits');
      return [habits[0].id, habits[1].id];
    },
    openScreen: async (page) => {
      await button(page, '习惯打卡').click();
      return dialog(page, '习惯打卡');
    },
    row: (scope, id) => scope.locator(`[data-habit-card="${id}"]`),
    start: (row, name) => row.getByRole('button', { name: new RegExp(`^${name}`) }).first().click(),
    field: '修改习惯名称',
    save: (row) => row.getByRole('textbox', { name: '修改习惯名称' }).press('Enter'),
    stores: 'name',
  },
];

describe('one editor\'s save ends only its own editor', { timeout: 240_000 }, () => {
  const cases = twoEditors.flatMap((c) => c.sizes.map(([size, viewport]) => ({ ...c, size, viewport })));
  it.each(cases)('$screen ($size): the first editor\'s slow save leaves the second one open with its typing', async (c) => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, c.viewport);
    const [first, second] = await c.make(acct, page, c.names);
    await page.reload();
    const screen = await c.openScreen(page);
    const firstRow = c.row(screen, first);
    const secondRow = c.row(screen, second);
    await secondRow.waitFor();

    await c.start(firstRow, c.names[0]);
    await firstRow.getByRole('textbox', { name: c.field }).fill(`${c.names[0]}（改）`);
    // The local database is busy: the first save's write waits, and the user goes on to the second.
    await holdTable(page, c.table);
    await c.save(firstRow);
    await c.start(secondRow, c.names[1]);
    const secondField = secondRow.getByRole('textbox', { name: c.field });
    await secondField.fill(`${c.names[1]}（本月）`);
    await shootSchemes(page, `two-editors-${c.table}-${c.size}`);
    await releaseTable(page);

    // The second editor is still the user's: its own save stores what was typed into it.
    await c.save(secondRow);
    await stored(page, c.table, { id: first, [c.stores]: `${c.names[0]}（改）` });
    await stored(page, c.table, { id: second, [c.stores]: `${c.names[1]}（本月）` });
    await secondField.waitFor({ state: 'detached' });
  });
});

describe.each([
  ['desktop', desktopSize],
  ['phone', phoneSize],
] as const)('%s: the day panel\'s new task field during the write', { timeout: 180_000 }, (size, viewport) => {
  it('keeps 取快递, typed while 买牛奶 was added, and adds it next', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, viewport);
    const panel = await openToday(page);
    const field = panel.getByLabel('新任务', { exact: true });
    await field.fill('买牛奶');
    await holdTable(page, 'tasks');
    await field.press('Enter');
    await field.fill('取快递');
    await shootSchemes(page, `new-task-typed-during-write-${size}`);
    await releaseTable(page);
    await stored(page, 'tasks', { content: '买牛奶' });
    // The add has ended (its button answers again) with the field as typed.
    await expect.poll(() => button(panel, '添加').isEnabled(), { timeout: 30_000 }).toBe(true);
    expect(await field.inputValue()).toBe('取快递');
    await field.press('Enter');
    await stored(page, 'tasks', { content: '取快递' });
    await expect.poll(() => field.inputValue(), { timeout: 30_000 }).toBe('');
  });
});

describe('screens that clear or close after a create or a request', { timeout: 180_000 }, () => {
  it('添加课程 stays open on the class made, with the 教师 typed while it was written, and saves it', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize, '/schedule');
    await button(page, '添加课程').click();
    const adding = dialog(page, '添加课程');
    await adding.getByLabel('课程名称').fill('线性代数');
    await holdTable(page, 'classSchedules');
    await button(adding, '保存').click();
    await button(adding, '保存中…').waitFor();
    await adding.getByLabel('教师（可选）').fill('王老师');
    await shootSchemes(page, 'new-class-typed-during-write-desktop');
    await releaseTable(page);

    const editing = dialog(page, '编辑课程');
    await button(editing, '保存').waitFor();
    expect(await editing.getByLabel('教师（可选）').inputValue()).toBe('王老师');
    await stored(page, 'classSchedules', { name: '线性代数', teacher: '' });
    await button(editing, '保存').click();
    await editing.waitFor({ state: 'detached' });
    await stored(page, 'classSchedules', { name: '线性代数', teacher: '王老师' });
    expect((await localRows(page, 'classSchedules')).length).toBe(1);
  });

  it('新建倒数日 stays open on the countdown day made, with the name typed while it was written, and saves it', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize);
    const { today } = await pageDays(page);
    await button(page, '倒数日').click();
    const adding = dialog(page, '新建倒数日');
    const name = adding.getByPlaceholder('倒数日名称，如：恋爱纪念');
    await name.fill('期末考试');
    await adding.locator(`[data-ymd="${today}"]`).click();
    await adding.getByRole('button', { name: /^整年/ }).click();
    await holdTable(page, 'anniversaries');
    await button(adding, '保存').click();
    await button(adding, '保存中…').waitFor();
    await name.fill('期末考试周');
    await shootSchemes(page, 'new-countdown-typed-during-write-desktop');
    await releaseTable(page);

    const editing = dialog(page, '编辑倒数日');
    await button(editing, '保存').waitFor();
    expect(await editing.getByPlaceholder('倒数日名称，如：恋爱纪念').inputValue()).toBe('期末考试周');
    await stored(page, 'anniversaries', { title: '期末考试' });
    await button(editing, '保存').click();
    await editing.waitFor({ state: 'detached' });
    await stored(page, 'anniversaries', { title: '期末考试周' });
    expect((await localRows(page, 'anniversaries')).length).toBe(1);
  });

  it('新习惯 keeps the name typed while the habit before it was created', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize);
    await button(page, '习惯打卡').click();
    const habits = dialog(page, '习惯打卡');
    const field = habits.getByLabel('习惯名称', { exact: true });
    await field.fill('晨跑');
    await holdTable(page, 'habits');
    await button(habits, '创建').click();
    await button(habits, '创建中…').waitFor();
    await field.fill('读书');
    await releaseTable(page);
    await stored(page, 'habits', { name: '晨跑' });
    await expect.poll(() => button(habits, '创建').isEnabled(), { timeout: 30_000 }).toBe(true);
    expect(await field.inputValue()).toBe('读书');
  });

  it('新提醒 keeps the text typed while the reminder before it was added', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize);
    await button(page, '闹铃提醒').click();
    const reminders = dialog(page, '闹铃提醒');
    const field = reminders.getByLabel('提醒内容', { exact: true });
    await field.fill('交电费');
    // Tomorrow: the time the dialog offers is the next whole minute, which a slow click can pass.
    await reminders.getByLabel('提醒日期', { exact: true }).fill((await pageDays(page)).tomorrow);
    await holdTable(page, 'reminders');
    await button(reminders, '添加提醒').click();
    await button(reminders, '保存中…').waitFor();
    await field.fill('交水费');
    await releaseTable(page);
    await stored(page, 'reminders', { content: '交电费' });
    await button(reminders, '添加提醒').waitFor();
    expect(await field.inputValue()).toBe('交水费');
  });

  /** Holds the page's requests of that method and path at the server's door; the routes held. */
  async function holdRequests(page: Page, path: string, method: string): Promise<Route[]> {
    const held: Route[] = [];
    await page.route(`**/api/v1${path}`, (route) => (route.request().method() === method ? void held.push(route) : route.continue()));
    return held;
  }

  it('管理子空间 → 新建 keeps 学习, typed while 工作 was made, in the field', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize);
    await page.locator('[data-workspace-switcher] > button').click();
    const menu = page.locator('[data-workspace-menu]');
    await button(menu, '管理子空间').click();
    const held = await holdRequests(page, '/sub-accounts', 'POST');
    const field = page.getByPlaceholder('新工作空间名（如：工作）');
    await field.fill('工作');
    await button(menu, '新建').click();
    await expect.poll(() => held.length, { timeout: 30_000 }).toBe(1);
    await field.fill('学习');
    await shootSchemes(page, 'new-workspace-typed-during-request-desktop');
    await held[0].continue();
    await page.locator('[data-workspace-row="工作"]').waitFor();
    await expect.poll(() => button(menu, '新建').isEnabled(), { timeout: 30_000 }).toBe(true);
    expect(await field.inputValue()).toBe('学习');
  });

  it('the share invite keeps the address typed while the one before it was invited', async () => {
    const acct = await createVerifiedAccount(server);
    const member = await createVerifiedAccount(server);
    const other = await createVerifiedAccount(server);
    const page = await open(acct, desktopSize);
    await page.locator('[data-workspace-switcher] > button').click();
    const menu = page.locator('[data-workspace-menu]');
    await button(menu, '管理子空间').click();
    await page.getByPlaceholder('新工作空间名（如：工作）').fill('工作');
    await button(menu, '新建').click();
    await page.locator('[data-workspace-row="工作"]').getByRole('button', { name: '共享管理' }).click();
    const share = dialog(page, '共享 · 工作');
    const held = await holdRequests(page, '/shares', 'POST');
    const field = share.getByLabel('邀请邮箱');
    await field.fill(member.email);
    await button(share, '邀请').click();
    await expect.poll(() => held.length, { timeout: 30_000 }).toBe(1);
    await field.fill(other.email);
    await shootSchemes(page, 'share-invite-typed-during-request-desktop');
    await held[0].continue();
    await share.getByText('邀请已发出，等待对方接受。').waitFor();
    expect(await field.inputValue()).toBe(other.email);
  });
});
