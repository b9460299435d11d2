// Files of the import road: a JSON backup exported through the page, a file chosen in 数据导入,
// and the 滴答清单 CSV that the import road and the import bench bring in: 2,000 rows, a bad
// date and a stray quote before 1,998 good ones dated in January 2024 (off the shown month, so
// the figures measure the import rather than drawing the grid).
import { readFileSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';
import { openSettingsEntry } from './settingsMenu';

export const csvGoodRows = 1998;

export function tickTickCsv(): string {
  const good = Array.from({ length: csvGoodRows }, (_, i) => `导入任务${i},2024-01-${String((i % 28) + 1).padStart(2, '0')}`);
  return ['标题,日期', '坏日期任务,2024-02-30', '说"明任务,2024-01-05', ...good].join('\n');
}

/** Whether a local task came from the CSV's good rows. */
export function isImportedTask(task: Record<string, unknown>): boolean {
  return String(task.content).startsWith('导入任务');
}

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
