// Picks the reader for an import file by its first character.
import { parseTaskCsv } from './importCsv';
import { parseBackupJson } from './importJson';
import { stripByteOrderMark, type ImportPreview } from './importTypes';

/** True when the text, after a byte-order mark and leading white space, opens a JSON object or list. */
export function looksLikeJson(text: string): boolean {
  const head = stripByteOrderMark(text).trimStart();
  return head.startsWith('{') || head.startsWith('[');
}

/** The preview of a file's text by the JSON or the CSV reader. */
export function parseImportText(text: string, now: Date = new Date()): ImportPreview {
  return looksLikeJson(text) ? parseBackupJson(text) : parseTaskCsv(text, now);
}
