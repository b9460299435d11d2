// The plain-text error report of an import run, saved where the user chooses.
import { saveTextFile, type SaveResult } from '../../core/files';
import type { ImportOutcome } from './importRun';

export const errorReportFileName = 'calendar-import-errors.txt';

export function errorReportText(fileName: string, outcome: ImportOutcome, madeAt: Date = new Date()): string {
  const counts = `成功 ${outcome.ok} 条，失败 ${outcome.failed.length} 条`;
  const lines = [`数据导入错误报告（${fileName}）`, `导入时间：${madeAt.toLocaleString()}`, counts, ''];
  return `${[...lines, ...outcome.failed].join('\n')}\n`;
}

/** A cancelled or failed save leaves nothing to say: the result stays as it is. */
export async function saveErrorReport(fileName: string, outcome: ImportOutcome): Promise<SaveResult | null> {
  try {
    return await saveTextFile(errorReportFileName, errorReportText(fileName, outcome), 'text/plain');
  } catch {
    return null;
  }
}
