// 课表设置 on two devices of one account, in Chromium against the real sync server, as the
// user meets it: an open dialog follows the other device's save at a sync while untouched; the
// other page's term line follows without a reload; a save of another setting merges with no
// refusal; a setting changed on both is asked with both values; a save that fails offline
// leaves the copy the server stored. Screenshots of the question go to test-results/.
import type { Locator, Page } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createVerifiedAccount, login, type TestAccount } from './support/account';
import { desktopSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { closeAll, openSignedIn } from './support/signedIn';

// A short sync period: each device hears of the other's save within seconds.
const server = serverForFile({ extraArgs: ['--sync-interval', '5'], beforeStop: closeAll });

const timetableOn = `localStorage.setItem('calendar.displaySettings', JSON.stringify({ showNotes: true, showTimetable: true }));`;

let a: Page;
let b: Page;
let monday: string;

async function openAs(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, desktopSize, '/schedule', { initScript: timetableOn });
  // A busy machine serves the first bundle slowly; waits are for states, never for time.
  page.setDefaultTimeout(60_000);
  return page;
}

const button = (scope: Page | Locator, name: string) => scope.getByRole('button', { name, exact: true });
const termLine = (p: Page) => p.locator('[data-term-line]');
/** The settings dialog, at either width (the phone's fills the screen). */
const settings = (p: Page) => p.locator('[role="dialog"]').filter({ has: p.locator('[data-timetable-config]') });
const weeksField = (p: Page) => settings(p).getByLabel('总周数');
const startField = (p: Page) => settings(p).getByLabel('起始日（第 1 周周一）');

async function openSettings(p: Page): Promise<Locator> {
  await button(p, '课表设置').filter({ visible: true }).click();
  await settings(p).waitFor();
  return settings(p);
}

async function saveSettings(p: Page): Promise<void> {
  await button(settings(p), '保存').click();
  await settings(p).waitFor({ state: 'detached' });
}

/** Waits for the field to hold the text. */
async function holds(field: Locator, text: string): Promise<void> {
  await expect.poll(() => field.inputValue(), { timeout: 60_000 }).toBe(text);
}

beforeAll(async () => {
  const account = await createVerifiedAccount(server);
  a = await openAs(account);
  b = await openAs(await login(server, account.email, account.password, { deviceId: 'e2e-second-device' }));
  monday = await a.evaluate(() => {
    const d = new Date();
    d.setDate(d.getDate() - ((d.getDay() + 6) % 7) - 7);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  // The term began last Monday: the term line counts week 2 of however many.
  await termLine(a).getByText('未设置学期').waitFor();
  await openSettings(a);
  await startField(a).fill(monday);
  await saveSettings(a);
  await termLine(a).getByText('当前第 2 周 / 共 16 周').waitFor();
});

describe('timetable settings on two devices', { timeout: 300_000 }, () => {
  // Each test starts on both pages freshly loaded, no dialog open, whatever the one before left.
  beforeEach(async () => {
    for (const p of [a, b]) {
      await p.goto(`${server.origin}/schedule`);
      await termLine(p).getByText(/当前第 \d+ 周/).waitFor();
    }
  });

  it("an open dialog left alone follows the other device's 总周数 after a sync", async () => {
    await openSettings(b);
    await holds(weeksField(b), '16');
    await openSettings(a);
    await weeksField(a).fill('18');
    await saveSettings(a);
    await holds(weeksField(b), '18');
    await button(settings(b), '取消').click();
  });

  it('the other page shows a saved change after a sync, without a reload', async () => {
    await openSettings(a);
    await weeksField(a).fill('20');
    await saveSettings(a);
    await termLine(b).getByText('当前第 2 周 / 共 20 周').waitFor();
  });

  it('a save of another setting merges with the other device\'s, and nobody is refused', async () => {
    await openSettings(a);
    await openSettings(b);
    await weeksField(a).fill('21');
    const earlier = await b.evaluate((day) => {
      const d = new Date(`${day}T12:00:00`);
      d.setDate(d.getDate() - 7);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    }, monday);
    await startField(b).fill(earlier);
    await saveSettings(a);
    await saveSettings(b);
    for (const p of [b, a]) await termLine(p).getByText('当前第 3 周 / 共 21 周').waitFor();
  });

  it('a setting changed on both devices is asked with both values, and the answer is kept on both', async () => {
    await openSettings(a);
    await openSettings(b);
    await weeksField(a).fill('23');
    await weeksField(b).fill('25');
    await saveSettings(a);
    await button(settings(b), '保存').click();
    const question = settings(b).getByRole('group', { name: '设置冲突' });
    await question.getByText('以下设置在另一设备上也被修改，请选择保留哪一个。').waitFor();
    expect(await question.locator('[data-clash-field="term_weeks"]').textContent()).toContain('总周数');
    expect(await question.locator('[data-conflict-side="mine"]').textContent()).toBe('25 周');
    expect(await question.locator('[data-conflict-side="theirs"]').textContent()).toBe('23 周');
    expect(await settings(b).getByText('配置已被另一端更新').count()).toBe(0);
    await shootSizesAndSchemes(b, 'timetable-settings-clash');
    await button(question, '用我的').click();
    await settings(b).waitFor({ state: 'detached' });
    for (const p of [b, a]) await termLine(p).getByText(/共 25 周/).waitFor();
  });

  it('a save that fails offline leaves the copy the server stored', async () => {
    const stored = await termLine(b).textContent();
    await openSettings(b);
    const storedWeeks = await weeksField(b).inputValue();
    await weeksField(b).fill('30');
    await b.context().setOffline(true);
    try {
      await button(settings(b), '保存').click();
      await settings(b).getByText('保存失败，请检查网络后重试。').waitFor();
      await holds(weeksField(b), '30');
      await button(settings(b), '取消').click();
      expect(await termLine(b).textContent()).toBe(stored);
      await openSettings(b);
      await holds(weeksField(b), storedWeeks);
    } finally {
      await b.context().setOffline(false);
    }
    await button(settings(b), '取消').click();
  });
});
