// Names of the files the page exports.
import { format } from 'date-fns';

/** "merivane-export-YYYYMMDD-HHMM.<extension>" from the local date and time. */
export function exportFileName(extension: string, now: Date = new Date()): string {
  return `merivane-export-${format(now, 'yyyyMMdd-HHmm')}.${extension}`;
}
