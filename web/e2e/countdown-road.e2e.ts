// The countdown road in Chromium against the real sync server: a new user creates
// "考试: 期末" through the header's "倒数日" button (meeting the three checks on the way),
// finds it in the countdown list, gives it a photo, saves its share card as a PNG, is asked
// before deleting, and finds all of it after a reload and, without the photo, in a second
// browser. A name typed on while the window crosses between the desktop and phone layouts
// arrives whole. Screenshots of the editor, the list and the share dialog at desktop and phone
// sizes, light and dark, go to test-results/.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createVerifiedAccount, type TestAccount } from './support/account';
import { bigJpeg, pngSize } from './support/images';
import { desktopSize, phoneSize, shootSizesAndSchemes } from './support/screenshots';
import { serverForFile } from './support/serverForFile';
import { closeAll, openSignedIn } from './support/signedIn';

const server = serverForFile({ beforeStop: closeAll });

async function openAs(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, desktopSize);
  await page.locator('[data-calendar-grid]:not([data-skeleton])').waitFor();
  return page;
}

const button = (scope: Page | ReturnType<Page['locator']>, name: string) => scope.getByRole('button', { name, exact: true });

function annImageCount(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open('calendar-local');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    try {
      return await new Promise<number>((resolve, reject) => {
        const req = db.transaction('annImages').objectStore('annImages').count();
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
    } finally {
      db.close();
    }
  });
}

describe('countdown road', () => {
  it('creates, lists, photographs, shares, keeps and syncs a countdown day', async () => {
    const acct = await createVerifiedAccount(server);
    const page = await openAs(acct);

    await button(page, '倒数日').click();
    const editor = page.getByRole('dialog', { name: '新建倒数日' });
    await editor.waitFor();
    const alert = editor.getByRole('alert');
    await button(editor, '保存').click();
    await expect.poll(() => alert.innerText()).toBe('请填写倒数日名称');
    await editor.getByPlaceholder('倒数日名称，如：恋爱纪念').fill('考试: 期末');
    await button(editor, '保存').click();
    await expect.poll(() => alert.innerText()).toBe('请选择目标日期');
    await editor.getByRole('button', { name: / 年$/ }).click();
    while ((await button(editor, '2025').count()) === 0) await button(editor, '上一页').click();
    await button(editor, '2025').click();
    await editor.getByRole('button', { name: /^\d+ 月$/ }).click();
    await button(editor, '6 月').click();
    await editor.locator('[data-ymd="2025-06-20"]').click();
    await button(editor, '保存').click();
    await expect.poll(() => alert.innerText()).toBe('请至少选择一种提醒方式');
    await editor.getByRole('button', { name: /^整年/ }).click();
    await editor.getByRole('button', { name: /考试/ }).click();
    await shootSizesAndSchemes(page, 'countdown-editor-solar');
    await button(editor, '农历').click();
    await editor.getByText('已选择：2025-06-20（农历2025年五月廿五）').waitFor();
    await shootSizesAndSchemes(page, 'countdown-editor-lunar');
    await button(editor, '公历').click();
    await button(editor, '保存').click();
    await editor.waitFor({ state: 'detached' });

    await button(page, '倒数日列表').click();
    const list = page.getByRole('dialog', { name: '倒数日列表' });
    const row = list.locator('[data-countdown-row]', { hasText: '考试: 期末' });
    await row.waitFor();
    expect(await row.locator('[data-countdown-meta]').textContent()).toBe('考试 · 公历 · 2025-06-20 · 农五月廿五 · 整年');
    await shootSizesAndSchemes(page, 'countdown-list');

    // A photo through the system file chooser, stored at once.
    await button(row, '编辑').click();
    const edit = page.getByRole('dialog', { name: '编辑倒数日' });
    const chooser = page.waitForEvent('filechooser');
    await button(edit, '上传照片').click();
    await (await chooser).setFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
    await edit.getByRole('img', { name: '背景照片预览' }).waitFor();
    expect(await annImageCount(page)).toBe(1);
    await button(edit, '关闭').click();
    await edit.waitFor({ state: 'detached' });

    await button(row, '分享').click();
    const share = page.getByRole('dialog', { name: '分享卡片' });
    await share.getByRole('img', { name: '「考试: 期末」分享图预览' }).waitFor();
    await button(share, '照片').click();
    await expect.poll(() => button(share, '照片').getAttribute('aria-pressed')).toBe('true');
    await shootSizesAndSchemes(page, 'countdown-share');
    const download = page.waitForEvent('download');
    await button(share, '保存图片').click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('Merivane-考试_期末-2025-06-20.png');
    expect(pngSize(readFileSync((await file.path())!))).toEqual({ width: 2160, height: 2700 });
    await share.waitFor({ state: 'detached' });

    await button(row, '删除').click();
    const confirm = page.getByRole('alertdialog', { name: '删除倒数日' });
    expect(await confirm.innerText()).toContain('确定删除倒数日「考试: 期末」吗？');
    await button(confirm, '取消').click();
    await confirm.waitFor({ state: 'detached' });

    // A reload reads the countdown and its photo back from this device.
    await page.reload();
    await button(page, '倒数日列表').click();
    await row.waitFor();
    await button(row, '编辑').click();
    await page.getByRole('dialog', { name: '编辑倒数日' }).getByRole('img', { name: '背景照片预览' }).waitFor();

    // Another browser gets the countdown by sync, but never the photo.
    const other = await openAs(acct);
    await button(other, '倒数日列表').click();
    const otherRow = other.getByRole('dialog', { name: '倒数日列表' }).locator('[data-countdown-row]', { hasText: '考试: 期末' });
    await otherRow.waitFor({ timeout: 20_000 });
    await button(otherRow, '分享').click();
    const otherShare = other.getByRole('dialog', { name: '分享卡片' });
    await button(otherShare, '照片').click();
    await otherShare.getByText('该纪念日还没有照片，先在纪念日编辑里上传吧').waitFor();
  }, 300_000);

  it('keeps the field and what is typed in it while the window crosses between the layouts', async () => {
    const page = await openAs(await createVerifiedAccount(server));
    await button(page, '倒数日').click();
    const editor = page.getByRole('dialog', { name: '新建倒数日' });
    const name = editor.getByPlaceholder('倒数日名称，如：恋爱纪念');
    await name.click();
    await page.keyboard.type('期末');
    await page.setViewportSize(phoneSize);
    await page.locator('[data-sheet-panel]').waitFor();
    await page.keyboard.type('考试');
    await page.setViewportSize(desktopSize);
    await page.locator('[data-sheet-panel]').waitFor({ state: 'detached' });
    await page.keyboard.type('周');
    expect(await name.inputValue()).toBe('期末考试周');
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
  });
});
