// The 滴答清单 CSV that the import road and the import bench bring in: 2,000 rows, a bad date
// and a stray quote before 1,998 good ones dated in January 2024 (off the shown month, so the
// figures measure the import rather than drawing the grid). And a backup of long notes.
import { testNote } from '../../core/testing/records';

export const csvGoodRows = 1998;

export function tickTickCsv(): string {
  const good = Array.from({ length: csvGoodRows }, (_, i) => `导入任务${i},2024-01-${String((i % 28) + 1).padStart(2, '0')}`);
  return ['标题,日期', '坏日期任务,2024-02-30', '说"明任务,2024-01-05', ...good].join('\n');
}

/** Whether a local task came from the CSV's good rows. */
export function isImportedTask(task: Record<string, unknown>): boolean {
  return String(task.content).startsWith('导入任务');
}

/** The backup of long notes the import road and the import bench bring in. */
export const longNotes = { count: 80, bytes: 240_000 };

/**
 * A JSON backup of `longNotes.count` notes of `longNotes.bytes` bytes each (characters of three
 * bytes), owned by `userId`: each under the 256 KiB a record may take, together (19.2 MB) more
 * than one request body may carry.
 */
export function longNotesBackup(userId: string): string {
  const content = '字'.repeat(longNotes.bytes / 3);
  const notes = Array.from({ length: longNotes.count }, (_, i) => testNote(crypto.randomUUID(), { user_id: userId, title: `长笔记${i + 1}`, content }));
  return JSON.stringify({ notes });
}
