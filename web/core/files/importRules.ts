// The rules a backup row can be judged by only once it is read as the importing account's: the
// id it will be stored under (another account's records take a derived one) must be one the
// server takes, and a class's period one of the periods the timetable shows after the import.
// A row that breaks one is flagged with the reason and not ticked, so no ticked row is refused
// by the server or stored where no week grid shows it. Settings the account holds already are
// marked unchanged, present like a record the device holds.
import type { ClassConfigRecord } from '../db/types';
import { classPeriodError, periodsInUse, recordIdError } from '../domain/recordRules';
import type { ImportItem, ImportPreview } from './importTypes';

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

function ruleError(item: ImportItem, periods: number): string | undefined {
  if (item.error || item.create || !item.record || item.entity === 'class_config') return undefined;
  const record = item.record as { id?: unknown; period?: unknown };
  return recordIdError(record.id) ?? (item.entity === 'class' ? classPeriodError(record.period, periods) : undefined);
}

/** The preview with every backup row that breaks one of these rules flagged, its record dropped. */
export function checkImportRules(preview: ImportPreview, account: ClassConfigRecord | null): ImportPreview {
  if (preview.source !== 'json') return preview;
  const periods = periodsInUse(settingsAfterImport(preview, account)?.periods).length;
  const items = preview.items.map((item): ImportItem => {
    if (item.entity === 'class_config' && item.record && account?.id && sameSettings(item.record as ClassConfigRecord, account)) {
      return { ...item, unchanged: true };
    }
    const error = ruleError(item, periods);
    return error === undefined ? item : { ...item, error, record: null };
  });
  return { ...preview, items };
}
