// The settings list as the user reaches it: the account menu, "设置", then an entry.
import type { Page } from 'playwright-core';

/** Opens the settings entry `entry` (its dialog opens; the caller waits for it). */
export async function openSettingsEntry(page: Page, entry: string): Promise<void> {
  await page.getByRole('button', { name: '账户菜单', exact: true }).click();
  await page.getByRole('menu', { name: '账户' }).getByRole('button', { name: '设置' }).click();
  await page.getByRole('group', { name: '设置' }).getByRole('button', { name: entry }).click();
}
