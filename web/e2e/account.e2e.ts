// The account centre, the account menu and the password as new users meet them in Chromium
// against the real sync server: two browsers of one account see each other's devices and names,
// one logs the other out; the feed link serves the account's tasks and a new one retires the old;
// a changed password retires the old one; and a second user logging in on the same page finds
// nothing of the first. Screenshots of the centre, the open menu and the password dialog at a
// desktop and a phone size, light and dark, go to test-results/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  apiCall,
  createVerifiedAccount,
  login,
  submitLoginForm,
  type TestAccount,
} from './support/account';
import { serverForFile } from './support/serverForFile';
import { pushTodaysTask } from './support/serverRecords';
import { closeAll, openSignedIn } from './support/signedIn';

const shotsDir = path.join(fileURLToPath(new URL('..', import.meta.url)), 'test-results');
const DESKTOP = { width: 1400, height: 900 };
const PHONE = { width: 390, height: 844 };
const NEW_PASSWORD = 'changed789';

const server = serverForFile({ beforeStop: closeAll });

beforeAll(() => {
  mkdirSync(shotsDir, { recursive: true });
});

/** A browser showing the calendar for a session, the first-run guide already done. */
async function openAs(acct: TestAccount): Promise<Page> {
  const page = await openSignedIn(server, acct, DESKTOP);
  await page.getByRole('button', { name: '账户菜单' }).waitFor();
  return page;
}

const centre = (page: Page) => page.getByRole('dialog', { name: '账户设置' });
const row = (page: Page, id: string) => centre(page).locator(`[data-device-id="${id}"]`);

async function menuItem(page: Page, item: string): Promise<void> {
  await page.getByRole('button', { name: '账户菜单' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

async function openCentre(page: Page): Promise<void> {
  await menuItem(page, '账户设置');
  await centre(page).locator('[data-device-list], p:text("暂无设备记录")').first().waitFor();
}

/** Waits until every finite animation of the page (an opening fade) has run to its end. */
function settled(page: Page): Promise<unknown> {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
}

async function shoot(page: Page, name: string): Promise<void> {
  await settled(page);
  await page.screenshot({ path: path.join(shotsDir, name) });
}

async function closeCentre(page: Page): Promise<void> {
  await centre(page).getByRole('button', { name: '关闭' }).click();
  await centre(page).waitFor({ state: 'detached' });
}

describe('the account centre against the real server', () => {
  let a: TestAccount;
  let b: TestAccount;
  let pageA: Page;
  let pageB: Page;
  let firstLink = '';

  it('shows both devices, carries a new name across, and logs the other device out', async () => {
    const owner = await createVerifiedAccount(server);
    await pushTodaysTask(server, owner, { content: '给客户回电话' });
    a = await login(server, owner.email, owner.password, { deviceName: 'Chromium · A' });
    b = await login(server, owner.email, owner.password, { deviceName: 'Chromium · B' });
    pageA = await openAs(a);
    pageB = await openAs(b);

    await openCentre(pageA);
    await row(pageA, b.deviceId).waitFor();
    await expect(row(pageA, a.deviceId).textContent()).resolves.toContain('本机');
    await expect(row(pageA, b.deviceId).textContent()).resolves.not.toContain('本机');

    const name = centre(pageA).getByPlaceholder('如：公司电脑');
    await expect(name.inputValue()).resolves.toBe('Chromium · A');
    await name.fill('公司电脑');
    await centre(pageA).getByRole('button', { name: '保存', exact: true }).click();
    await centre(pageA).getByText('设备名已更新').waitFor();
    await row(pageA, a.deviceId).getByText('公司电脑').waitFor();

    await openCentre(pageB);
    await row(pageB, a.deviceId).getByText('公司电脑').waitFor();
    await closeCentre(pageB);

    await row(pageA, b.deviceId).getByRole('button', { name: '下线' }).click();
    await pageA.getByRole('alertdialog', { name: '下线设备' }).getByText('确认下线「Chromium · B」？下线后该设备需要重新登录。').waitFor();
    await pageA.getByRole('button', { name: '确认下线' }).click();
    await centre(pageA).getByText('设备已下线').waitFor();
    await row(pageA, b.deviceId).waitFor({ state: 'detached' });

    // B's next request meets the revoked session and ends on the sign-in page.
    await menuItem(pageB, '账户设置');
    await pageB.waitForURL(`${server.origin}/login`);
  });

  it('serves the feed through its link, retires it on regeneration, and shows it only until a reload', async () => {
    await centre(pageA).getByRole('button', { name: '生成订阅链接' }).click();
    await centre(pageA).getByText('订阅链接已生成，请立即复制保存（仅展示这一次）').waitFor();
    firstLink = (await centre(pageA).locator('[data-feed-link]').textContent()) ?? '';
    expect(firstLink).toMatch(new RegExp(`^${server.origin}/api/v1/feed/[0-9A-Za-z_-]+\\.ics$`));
    const masked = (await centre(pageA).locator('[data-feed-masked]').textContent()) ?? '';
    expect(masked).toMatch(/^.{4}\*{24}.{4}$/);
    const ics = await fetch(firstLink);
    expect(ics.status).toBe(200);
    const text = await ics.text();
    expect(text).toContain('BEGIN:VCALENDAR');
    expect(text).toContain('给客户回电话');

    await centre(pageA).getByRole('button', { name: '重新生成链接' }).click();
    await pageA.getByRole('alertdialog', { name: '重新生成订阅链接' }).getByRole('button', { name: '重新生成' }).click();
    await pageA.waitForFunction(
      (old) => {
        const link = document.querySelector('[data-feed-link]')?.textContent;
        return link && link !== old;
      },
      firstLink,
    );
    const secondLink = (await centre(pageA).locator('[data-feed-link]').textContent()) ?? '';
    expect((await fetch(firstLink)).status).toBe(404);
    expect((await fetch(secondLink)).status).toBe(200);

    await closeCentre(pageA);
    await openCentre(pageA);
    await expect(centre(pageA).locator('[data-feed-link]').textContent()).resolves.toBe(secondLink);
    await closeCentre(pageA);

    await pageA.reload();
    await openCentre(pageA);
    await centre(pageA).getByText('完整链接只在生成时展示一次；忘记请重新生成（旧链接立即失效）。').waitFor();
    expect(await centre(pageA).locator('[data-feed-link]').count()).toBe(0);
    await centre(pageA).locator('[data-feed-masked]').waitFor();
  });

  it('draws the centre, the open menu and the password dialog at a desktop and a phone size, light and dark', async () => {
    for (const scheme of ['light', 'dark'] as const) {
      await pageA.emulateMedia({ colorScheme: scheme });
      await shoot(pageA, `account-centre-1400-${scheme}.png`);
      await pageA.setViewportSize(PHONE);
      await pageA.locator('[data-fullscreen-dialog]').waitFor();
      await shoot(pageA, `account-centre-390-${scheme}.png`);
      await pageA.setViewportSize(DESKTOP);
      await closeCentre(pageA);

      await pageA.getByRole('button', { name: '账户菜单' }).click();
      await pageA.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
      await shoot(pageA, `account-menu-1400-${scheme}.png`);
      await pageA.getByRole('menuitem', { name: '修改密码' }).click();
      await pageA.getByRole('dialog', { name: '修改密码' }).waitFor();
      await shoot(pageA, `account-password-1400-${scheme}.png`);
      await pageA.setViewportSize(PHONE);
      await pageA.locator('[data-sheet-panel]').waitFor();
      await shoot(pageA, `account-password-390-${scheme}.png`);
      await pageA.getByRole('dialog', { name: '修改密码' }).getByRole('button', { name: '关闭' }).click();
      await pageA.setViewportSize(DESKTOP);
      if (scheme === 'light') await openCentre(pageA);
    }
    await pageA.emulateMedia({ colorScheme: 'light' });
  });

  it('changes the password, and a second user on the same page finds nothing of the first', async () => {
    await menuItem(pageA, '修改密码');
    const dialog = pageA.getByRole('dialog', { name: '修改密码' });
    await dialog.getByPlaceholder('请输入原密码').fill(a.password);
    await dialog.getByPlaceholder('设置新密码').fill(NEW_PASSWORD);
    await dialog.getByPlaceholder('再次输入新密码').fill(NEW_PASSWORD);
    await dialog.getByRole('button', { name: '保存新密码' }).click();
    await dialog.getByText('密码已更新，下次登录请使用新密码').waitFor();
    await dialog.getByRole('button', { name: '关闭' }).click();

    const other = await createVerifiedAccount(server);
    expect((await apiCall(server, 'POST', '/feed/token', undefined, other.accessToken)).status).toBe(200);

    await menuItem(pageA, '退出');
    await pageA.waitForURL(`${server.origin}/login`);
    await submitLoginForm(pageA, server, a.email, a.password);
    await pageA.getByText('邮箱或密码错误').waitFor();
    expect((await login(server, a.email, NEW_PASSWORD)).userId).toBe(a.userId);

    await submitLoginForm(pageA, server, other.email, other.password);
    await pageA.waitForURL(`${server.origin}/`);
    await openCentre(pageA);
    await centre(pageA).getByText('完整链接只在生成时展示一次；忘记请重新生成（旧链接立即失效）。').waitFor();
    const shown = (await centre(pageA).textContent()) ?? '';
    expect(shown).toContain(other.email);
    for (const trace of ['公司电脑', 'Chromium · B', a.email, firstLink.replace(/^.*\/feed\//, '').slice(0, 12)]) {
      expect(shown).not.toContain(trace);
    }
  });
});
