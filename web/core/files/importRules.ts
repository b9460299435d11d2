// The rules a row can be judged by only once it is read as the importing account's: the record it
// will be stored as (another account's records take a derived id, a CSV row becomes a task of
// this account) must be one the server stores (domain/recordRules: its id, nesting, size and
// stamps), a class's period one of the periods the timetable shows after the import, and a
// backup row no repeat of an earlier row's record (the one stored would be the later, and one
// record counted twice). A row that breaks one is flagged with the reason and not ticked, so no
// ticked row is refused by the server, stored where no week grid shows it, or lost under
// another. Settings the account holds already are marked unchanged, present like a record the
// device holds.
import type { ClassConfigRecord } from '../db/types';
import { classPeriodError, periodsInUse, serverRecordError } from '../domain/recordRules';
import type { ImportItem, ImportPreview, ImportTaskDraft } from './importTypes';

/** The task a CSV row becomes, as the task store makes it. */
export type TaskOfDraft = (draft: ImportTaskDraft) => object;

/**
 * The timetable settings in force after importing `preview`: the file's, when it brings sound
 * ones at least as new as the account's (the server keeps its own only when they are newer),
 * else the account's.
 */
export function settingsAfterImport(preview: ImportPreview, account: ClassConfigRecord | null): ClassConfigRecord | null {
  const row = preview.items.find((item) => item.entity === 'class_config' && !item.error && item.record);
  const file = (row?.record as ClassConfigRecord | undefined) ?? null;
  if (!file) return account;
  return !account?.id || file.updated_at >= account.updated_at ? file : account;
}

/** Whether two copies of the timetable settings hold the same settings, whatever their stamps. */
export function sameSettings(a: ClassConfigRecord, b: ClassConfigRecord): boolean {
  const settings = (c: ClassConfigRecord) => JSON.stringify([c.term_start, c.term_weeks, c.periods.map((p) => [p.name, p.start, p.end])]);
  return settings(a) === settings(b);
}

function ruleError(item: ImportItem, periods: number, taskOf: TaskOfDraft): string | undefined {
  if (item.error || item.entity === 'class_config') return undefined;
  if (item.create) return serverRecordError(taskOf(item.create) as Record<string, unknown>);
  if (!item.record) return undefined;
  const record = item.record as Record<string, unknown>;
  return serverRecordError(record) ?? (item.entity === 'class' ? classPeriodError(record.period, periods) : undefined);
}

/** The ids a backup row's record may be stored under, with its kind: the row's own, the file's, the one it falls back on. */
function storedIds(item: ImportItem): string[] {
  const id = (item.record as { id?: unknown } | null)?.id;
  return [typeof id === 'string' ? id : undefined, item.fileId, item.fallbackId]
    .filter((one): one is string => !!one)
    .map((one) => `${item.entity}:${one}`);
}

/**
 * Why a backup row repeats an earlier one (`seen`: the row that takes each stored id, by its
 * place in the preview), naming that row; undefined for the first of its record.
 */
function repeatError(item: ImportItem, seen: ReadonlyMap<string, number>, items: readonly ImportItem[]): string | undefined {
  const first = storedIds(item).map((id) => seen.get(id)).find((at) => at !== undefined);
  return first === undefined ? undefined : `与第 ${first + 1} 条「${items[first].label}」是同一条记录（编号相同），不重复导入`;
}

/**
 * The preview with every row that breaks one of these rules flagged, its record dropped.
 * `taskOf`: the task a CSV row becomes, judged by the server's rules as it will be pushed.
 */
export function checkImportRules(preview: ImportPreview, account: ClassConfigRecord | null, taskOf: TaskOfDraft): ImportPreview {
  const periods = periodsInUse(settingsAfterImport(preview, account)?.periods).length;
  // The first row of a record that can be imported is the one that is; a flagged row takes no id.
  const seen = new Map<string, number>();
  const items = preview.items.map((item, at): ImportItem => {
    if (item.entity === 'class_config' && item.record && account?.id && sameSettings(item.record as ClassConfigRecord, account)) {
      return { ...item, unchanged: true };
    }
    const error = ruleError(item, periods, taskOf) ?? repeatError(item, seen, preview.items);
    if (error !== undefined) return { ...item, error, record: null };
    for (const id of storedIds(item)) seen.set(id, at);
    return item;
  });
  return { ...preview, items };
}
