// What the import readers hand to the import dialog: one line per thing that could be imported.
import type { AnyRecord, ClassConfigRecord } from '../db/types';

export { CLOCK_TIME } from '../domain/recordRules';

export type ImportEntity = 'task' | 'anniversary' | 'reminder' | 'note' | 'class' | 'class_config';

/** More lines than this and the dialog refuses the whole file. */
export const maxImportItems = 2000;

export const importEntityLabels: Readonly<Record<ImportEntity, string>> = {
  task: '任务',
  anniversary: '倒数日',
  reminder: '提醒',
  note: '笔记',
  class: '课表',
  class_config: '课表配置',
};

/** The data of a new task read from a CSV row. */
export interface ImportTaskDraft {
  /** YYYY-MM-DD */
  date: string;
  content: string;
  /** "HH:MM" or "" */
  time: string;
  priority: 'high' | 'medium' | 'low' | '';
  recurrence: 'daily' | 'weekly' | 'monthly' | 'yearly' | '';
}

export interface ImportItem {
  /** Unique within the preview: a second row under one id takes its place after a "#". */
  key: string;
  entity: ImportEntity;
  label: string;
  meta: string;
  /** Why the line cannot be imported; absent when it can. */
  error?: string;
  /** JSON lines: the record to import, null when there is an error. CSV lines: null. */
  record: AnyRecord | ClassConfigRecord | null;
  /** CSV lines only. */
  create?: ImportTaskDraft;
  /** The id the file gives the record, where the import stores it under another (another account's). */
  fileId?: string;
  /**
   * The id the record takes where its file names no owner and the server holds the file's id
   * for another account: derived from the importing account, as another account's records are.
   */
  fallbackId?: string;
  /** The timetable settings row only: the account holds these very settings already. */
  unchanged?: true;
}

export interface ImportPreview {
  source: 'json' | 'csv';
  items: ImportItem[];
  tooMany: boolean;
  /** Present only when nothing in the file can be read; items are then empty. */
  fatal?: string;
}

export function fatalPreview(source: ImportPreview['source'], fatal: string): ImportPreview {
  return { source, items: [], tooMany: false, fatal };
}

export function itemsPreview(source: ImportPreview['source'], items: ImportItem[]): ImportPreview {
  return { source, items, tooMany: items.length > maxImportItems };
}

/** Drops one leading byte-order mark. */
export function stripByteOrderMark(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}
