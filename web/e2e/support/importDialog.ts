// The import road as the user walks it: a JSON backup exported through 数据导出, and a file chosen
// in 数据导入. (The files themselves, which a bench also loads into a page, are in importFiles.ts.)
import { readFileSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';
import { openSettingsEntry } from './settingsMenu';

/** "JSON 全量备份" exported through 数据导出: the downloaded file's text. Ends with the menus closed. */
export async function exportBackup(page: Page): Promise<string> {
  await openSettingsEntry(page, '数据导出');
  const exportDialog = page.getByRole('dialog', { name: '数据导出' });
  const [download] = await Promise.all([page.waitForEvent('download'), exportDialog.getByRole('button', { name: /JSON 全量备份/ }).click()]);
  const text = readFileSync(await download.path(), 'utf8');
  await exportDialog.waitFor({ state: 'detached' });
  // A click beside the account menu closes it.
  await page.mouse.click(5, page.viewportSize()!.height - 5);
  await page.getByRole('menu', { name: '账户' }).waitFor({ state: 'detached' });
  return text;
}

/** 数据导入 opened and a file of `text` chosen in it: the dialog. */
export async function chooseImportFile(page: Page, name: string, text: string): Promise<Locator> {
  await openSettingsEntry(page, '数据导入');
  const dialog = page.getByRole('dialog', { name: '数据导入' });
  const mimeType = name.endsWith('.csv') ? 'text/csv' : 'application/json';
  await dialog.locator('input[type="file"]').setInputFiles({ name, mimeType, buffer: Buffer.from(text) });
  return dialog;
}
