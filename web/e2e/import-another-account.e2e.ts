// Moving one's data to a new account, as a user does it in Chromium against the real sync server:
// account A exports its JSON backup (three tasks, one with subtasks; two countdown days; a
// reminder; a note; a class; the timetable settings), account B imports that file, the result
// counts every row as imported, and a second device of B that logs in then holds every imported
// record, field by field, as B's own. Screenshots of the result go to test-results/.
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { derivedId } from '../core/platform/ids';
import { testAnniversary, testClass, testNote, testReminder, testTask } from '../core/testing/records';
import { apiCall, createVerifiedAccount, login, type TestAccount } from './support/account';
import { chooseImportFile, exportBackup } from './support/importDialog';
import { localRows } from './support/localDb';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });
let a: TestAccount;
let b: TestAccount;

/** The backup's lists, each with its record kind and the local table a device keeps it in. */
const LISTS = [
  ['tasks', 'task', 'tasks'],
  ['anniversaries', 'anniversary', 'anniversaries'],
  ['reminders', 'reminder', 'reminders'],
  ['notes', 'note', 'notes'],
  ['class_schedules', 'class', 'classSchedules'],
] as const;

type Backup = Record<string, unknown> & { class_config: Record<string, unknown> };

async function open(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, desktopSize);
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

/** Waits until the page's local table holds `count` live records. */
async function holds(page: Page, table: string, count: number): Promise<Array<Record<string, unknown>>> {
  const live = async () => (await localRows(page, table)).filter((r) => !r.deleted_at);
  await expect.poll(async () => (await live()).length, { timeout: 60_000, interval: 500 }).toBe(count);
  return live();
}

beforeAll(async () => {
  a = await createVerifiedAccount(server);
  b = await createVerifiedAccount(server);
  const now = Date.now();
  const mine = { user_id: a.userId, created_at: now - 60_000, updated_at: now - 30_000 };
  await pushRecords(server, a, {
    tasks: [
      testTask(crypto.randomUUID(), { ...mine, content: '往返甲 带子任务', date: '2026-12-01', subtasks: [{ text: '订票', done: true }, { text: '收拾行李', done: false }], tags: ['出行'] }),
      testTask(crypto.randomUUID(), { ...mine, content: '往返乙', date: '2026-12-02', priority: 'high', time: '09:30' }),
      testTask(crypto.randomUUID(), { ...mine, content: '往返丙', date: '2026-12-03', completed: true, recurrence: 'weekly', count: 3 }),
    ],
    anniversaries: [
      testAnniversary(crypto.randomUUID(), { ...mine, title: '妈妈生日', target_date: '1970-03-08' }),
      testAnniversary(crypto.randomUUID(), { ...mine, title: '考研', target_date: '2026-12-20', category: 'exam', rules: [] }),
    ],
    reminders: [testReminder(crypto.randomUUID(), { ...mine, content: '交房租', trigger_at: Date.UTC(2026, 11, 5, 1, 0), recurrence: 'monthly' })],
    notes: [testNote(crypto.randomUUID(), { ...mine, title: '读书笔记', content: '第一章：开端', pinned: true })],
    class_schedules: [testClass(crypto.randomUUID(), { ...mine, name: '线性代数', weekday: 3, period: 2, location: 'B203', teacher: '李' })],
  });
  // Two periods: the class above sits in the second, a row the week grid shows.
  const periods = [
    { name: '第1节', start: '08:00', end: '08:45' },
    { name: '第2节', start: '08:55', end: '09:40' },
  ];
  const config = { term_start: '2026-09-07', term_weeks: 18, periods, updated_at: 0 };
  const saved = await apiCall(server, 'PUT', '/class-config', config, a.accessToken);
  expect(saved.status).toBe(200);
});

describe("another account's backup", () => {
  it("is imported as this account's own: the result counts it, and B's second device holds every record field by field", async () => {
    const pageA = await open(a);
    await holds(pageA, 'tasks', 3);
    await holds(pageA, 'classConfig', 1);
    const text = await exportBackup(pageA);
    const backup = JSON.parse(text) as Backup;
    expect(LISTS.map(([list]) => (backup[list] as unknown[]).length)).toEqual([3, 2, 1, 1, 1]);
    expect(backup.class_config.term_start).toBe('2026-09-07');

    const pageB = await open(b);
    const dialog = await chooseImportFile(pageB, 'merivane-export.json', text);
    await dialog.getByText('共 9 条 · 已选 9 条', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: '导入 9 条' }).click();
    const confirm = pageB.getByRole('alertdialog');
    await confirm.getByText('将导入 9 条数据并立即同步到云端（多端可见）。此操作不可撤销，确认继续？').waitFor();
    await confirm.getByRole('button', { name: '确认导入' }).click();
    // Counted once the server holds each row, not once queued here.
    await dialog.getByText('导入完成：成功 9 条', { exact: true }).waitFor();
    expect(await dialog.getByRole('list', { name: '导入问题' }).count()).toBe(0);
    await shootSizesAndSchemes(pageB, 'import-another-account-result');
    expect(await pageB.locator('[data-sync-banner]').count()).toBe(0);

    const second = await open(await login(server, b.email, b.password, { deviceId: 'e2e-b-second-device' }));
    for (const [list, kind, table] of LISTS) {
      const originals = backup[list] as Array<Record<string, unknown>>;
      const held = new Map((await holds(second, table, originals.length)).map((r) => [r.id, r]));
      for (const original of originals) {
        // Every field as A exported it; the id is B's own for that record, the owner B.
        const id = await derivedId('import', b.userId, kind, original.id as string);
        expect(held.get(id), `${kind} ${String(original.id)}`).toEqual({ ...original, id, user_id: b.userId, sub_account_id: null });
      }
    }
    const [config] = await holds(second, 'classConfig', 1);
    const { term_start, term_weeks, periods } = backup.class_config;
    expect(config).toMatchObject({ term_start, term_weeks, periods });
  }, 600_000);
});
