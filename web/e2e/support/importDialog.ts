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

/**
 * The dialog's ticked rows imported: 导入 `count` 条, then 确认导入 in the question. Resolves
 * with the result's heading ("导入完成：…") and its problem lines once the result shows.
 */
export async function importTicked(page: Page, dialog: Locator, count: number): Promise<{ heading: string; lines: string[] }> {
  await dialog.getByRole('button', { name: `导入 ${count} 条` }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: '确认导入' }).click();
  const heading = dialog.getByText(/^导入完成：/);
  await heading.waitFor();
  const problems = dialog.getByRole('list', { name: '导入问题' });
  const lines = (await problems.count()) > 0 ? await problems.getByRole('listitem').allTextContents() : [];
  return { heading: (await heading.textContent()) ?? '', lines };
}

/** Closes the import dialog and the account menu behind it. */
export async function closeImport(page: Page, dialog: Locator): Promise<void> {
  await dialog.getByRole('button', { name: '关闭' }).first().click();
  await dialog.waitFor({ state: 'detached' });
  await page.mouse.click(5, page.viewportSize()!.height - 5);
  await page.getByRole('menu', { name: '账户' }).waitFor({ state: 'detached' });
}

/** A preview row as the dialog shows it: its key, whether it is ticked, and the reason it cannot be imported. */
export interface PreviewRow {
  key: string;
  ticked: boolean;
  reason: string | null;
}

/** Every row of the dialog's preview, in order. */
export async function previewRows(dialog: Locator): Promise<PreviewRow[]> {
  return dialog.locator('[data-import-row]').evaluateAll((rows) =>
    rows.map((row) => ({
      key: row.getAttribute('data-import-row') ?? '',
      ticked: row.getAttribute('aria-pressed') === 'true',
      reason: row.querySelector('[data-import-reason]')?.textContent ?? null,
    })),
  );
}
