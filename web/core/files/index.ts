// Export formats, the file saver and the import readers.
export { exportFileName } from './fileName';
export { saveFile, saveTextFile, DOWNLOAD_URL_LIFETIME_MS, type SaveBytes, type SaveResult } from './saveFile';
export { buildBackup, backupText, exportBackupJson, type BackupFile } from './backup';
export { csvField, tasksToCsv, exportTasksCsv, TASK_CSV_HEADER } from './taskCsv';
export {
  importEntityLabels,
  maxImportItems,
  type ImportEntity,
  type ImportItem,
  type ImportPreview,
  type ImportTaskDraft,
} from './importTypes';
export { parseBackupJson, BackupShapeError } from './importJson';
export { parseCsvRows } from './csvRows';
export { csvDate, csvPriority, csvRecurrence, parseTaskCsv } from './importCsv';
export { looksLikeJson, parseImportText } from './importFile';
export { adoptBackupRecords } from './importOwner';
export { checkImportRules, sameSettings } from './importRules';
