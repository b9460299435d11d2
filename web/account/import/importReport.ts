// The plain-text error report of an import run, saved where the user chooses.
import { saveTextFile, type SaveResult } from '../../core/files';
import type { ImportOutcome } from './importRun';

export const errorReportFileName = 'calendar-import-errors.txt';

/** The result line's counts, also the report's third line. */
export function outcomeCounts(outcome: ImportOutcome): string {
  const leftOut = outcome.leftOut.length > 0 ? `，异常未导入 ${outcome.leftOut.length} 条` : '';
  return `成功 ${outcome.ok} 条，失败 ${outcome.failed.length} 条${leftOut}`;
}

/** Every line the report lists: the failed writes, then the rows left out with an error. */
export function reportLines(outcome: ImportOutcome): string[] {
  return [...outcome.failed, ...outcome.leftOut];
}

export function errorReportText(fileName: string, outcome: ImportOutcome, madeAt: Date = new Date()): string {
  const lines = [`数据导入错误报告（${fileName}）`, `导入时间：${madeAt.toLocaleString()}`, outcomeCounts(outcome), ''];
  return `${[...lines, ...reportLines(outcome)].join('\n')}\n`;
}

/** A cancelled or failed save leaves nothing to say: the result stays as it is. */
export async function saveErrorReport(fileName: string, outcome: ImportOutcome): Promise<SaveResult | null> {
  try {
    return await saveTextFile(errorReportFileName, errorReportText(fileName, outcome), 'text/plain');
  } catch {
    return null;
  }
}
