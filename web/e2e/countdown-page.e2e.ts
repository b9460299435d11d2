// The countdown page in Chromium against the real sync server: countdowns pushed by another
// device show by their next hit, as cards with day figures on a phone and as plain rows on a
// wide window, with no "导入生日" where the browser has no contact picker. With a stand-in
// picker the user imports two birthdays, which reach a second browser as countdowns and
// 09:00 reminders a day ahead.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { AnniversaryRecord } from '../core/db/types';
import { formatYmd } from '../core/domain/dates';
import { testAnniversary } from '../core/testing/records';
import { createVerifiedAccount } from './support/account';
import { localRows } from './support/localDb';
import { desktopSize, phoneSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { liveRecords, pushRecords } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

// The picker a phone's web view offers, answering with two people.
const stubPicker = `
  Object.defineProperty(navigator, 'contacts', { configurable: true, value: {
    getProperties: async () => ['name', 'birthday', 'tel'],
    select: async () => [
      { name: ['张三'], birthday: ['1990-05-20'] },
      { name: ['李四'], birthday: ['--05-20'] },
    ],
  } });
`;


const titlesIn = (page: Page, selector: string) =>
  page.locator(`${selector} .font-medium.text-slate-800`).allTextContents();

describe('countdown page', () => {
  it('orders pushed countdowns, shows figures on phones and rows on wide windows, and imports birthdays', async () => {
    const acct = await createVerifiedAccount(server);
    const now = new Date();
    const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    const stamp = Date.now();
    const own = { user_id: acct.userId, created_at: stamp, updated_at: stamp, deleted_at: null };
    const countdown = (fields: Partial<AnniversaryRecord>) => testAnniversary(crypto.randomUUID(), { ...own, ...fields });
    await pushRecords(server, acct, {
      anniversaries: [
        countdown({
          title: '明天考试',
          target_date: formatYmd(new Date(tomorrow.getFullYear() - 1, tomorrow.getMonth(), tomorrow.getDate())),
          category: 'exam',
        }),
        countdown({
          title: '今天纪念',
          target_date: formatYmd(new Date(now.getFullYear() - 3, now.getMonth(), now.getDate())),
          category: 'anniversary',
        }),
        countdown({ title: '恋爱', target_date: '2024-03-01', rules: ['countup'], category: 'default' }),
      ],
    });

    const page = await openSignedIn(server, acct, phoneSize, '/anniversaries');
    const cards = page.locator('[data-countdown-card]');
    await expect.poll(() => cards.count(), { timeout: 20_000 }).toBe(3);
    expect(await titlesIn(page, '[data-countdown-card]')).toEqual(['恋爱', '今天纪念', '明天考试']);
    const figures = await page.locator('[data-countdown-card] [data-day-figure]').allTextContents();
    expect(figures[1]).toBe('就是今天🎉');
    expect(figures[2]).toBe('1天后');
    expect(await page.getByRole('button', { name: '导入生日' }).count()).toBe(0);

    await page.setViewportSize(desktopSize);
    await page.locator('[data-countdown-rows]').waitFor({ state: 'visible' });
    expect(await page.locator('[data-countdown-cards]').isVisible()).toBe(false);
    expect(await titlesIn(page, '[data-countdown-row]')).toEqual(['恋爱', '今天纪念', '明天考试']);
    await shootSizesAndSchemes(page, 'countdown-page');

    // A phone whose web view offers the contact picker.
    const phone = await openSignedIn(server, acct, phoneSize, '/anniversaries', { initScript: stubPicker });
    await phone.locator('[data-countdown-card]').first().waitFor({ timeout: 20_000 });
    await phone.getByRole('button', { name: '导入生日' }).click();
    const dialog = phone.getByRole('dialog', { name: '导入通讯录生日' });
    await dialog.getByRole('button', { name: '选择联系人' }).click();
    await dialog.getByText('共 2 个生日 · 已勾选 2 个').waitFor();
    expect(await dialog.locator('[data-birthday-row]').allTextContents()).toEqual(['张三的生日05/20', '李四的生日仅月日05/20']);
    await shootSizesAndSchemes(phone, 'countdown-birthdays');
    await dialog.getByRole('button', { name: '导入 2 个生日' }).click();
    await dialog.getByText('已导入 2 个生日纪念日').waitFor();
    await dialog.getByRole('button', { name: '完成' }).click();
    // The screenshots leave the page at the desktop size, where the rows are drawn.
    await expect.poll(() => phone.locator('[data-countdown-row]').count()).toBe(5);

    // Another browser receives both kinds of record by sync: opened once the phone's push has
    // reached the server, so its first pull has them (a pull before it would leave them to the
    // next timed sync).
    const onServer = async () => ({
      titles: (await liveRecords(server, acct.accessToken, 'anniversaries')).map((r) => r.title),
      reminders: (await liveRecords(server, acct.accessToken, 'reminders')).length,
    });
    await expect
      .poll(onServer, { timeout: 30_000 })
      .toEqual({ titles: expect.arrayContaining(['张三的生日', '李四的生日']), reminders: 2 });
    const other = await openSignedIn(server, acct, desktopSize, '/anniversaries');
    await expect.poll(() => titlesIn(other, '[data-countdown-row]'), { timeout: 30_000 }).toEqual(
      expect.arrayContaining(['张三的生日', '李四的生日']),
    );
    const reminders = await expect
      .poll(async () => (await localRows(other, 'reminders')).length, { timeout: 30_000 })
      .toBe(2)
      .then(() => localRows(other, 'reminders'));
    for (const r of reminders) {
      const at = new Date(r.trigger_at as number);
      expect([at.getMonth() + 1, at.getDate(), at.getHours(), at.getMinutes()]).toEqual([5, 20, 9, 0]);
      expect(r).toMatchObject({ recurrence: 'yearly', advance_days: [1] });
    }
    expect(reminders.map((r) => r.content).sort()).toEqual(['张三的生日', '李四的生日'].sort());
  }, 300_000);
});
