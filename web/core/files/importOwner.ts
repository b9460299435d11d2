// A backup's records as the importing account's own. Ids are global on the sync server: a
// record of another account (a backup of that account, or a shared workspace's rows in a
// member's backup) keeps its owner's id there, so imported under that id it could never sync.
// It takes an id made from the importing account, its kind and its id in the file instead: the
// same file imported again meets the same ids, and is passed over as present. No imported kind
// refers to another record by id (a task's subtasks live inside it, and the workspace is left
// behind), so nothing else needs the new id. A record of another account keeps its file's id
// beside the new one: a member holds a shared workspace's records under their owner's ids, and
// such a record is present, not new. A record of no one keeps its id (becoming the importing
// account's), and is given the derived one to fall back on: another account that imported the
// file first holds that id.
import { derivedId } from '../platform/ids';
import type { ImportItem, ImportPreview } from './importTypes';

/** Whom a backup record names as its owner: `userId`, another account, or no one. */
function ownerOf(record: { user_id?: unknown }, userId: string): 'mine' | 'foreign' | 'none' {
  if (typeof record.user_id !== 'string' || record.user_id === '') return 'none';
  return record.user_id === userId ? 'mine' : 'foreign';
}

async function adopted(item: ImportItem, userId: string): Promise<ImportItem> {
  const record = item.record as ({ id?: unknown; user_id?: unknown } & object) | null;
  if (!record || item.create) return item;
  const owner = ownerOf(record, userId);
  if (owner === 'mine') return item;
  // The timetable configuration is one per account, not a record under an id of its own.
  if (item.entity === 'class_config') return { ...item, record: { ...record, user_id: userId } as ImportItem['record'] };
  if (typeof record.id !== 'string') return item;
  const id = await derivedId('import', userId, item.entity, record.id);
  if (owner === 'none') return { ...item, fallbackId: id, record: { ...record, user_id: userId } as ImportItem['record'] };
  return { ...item, fileId: record.id, record: { ...record, id, user_id: userId } as ImportItem['record'] };
}

/**
 * The preview with every record of another account made `userId`'s own under its derived id;
 * records of `userId` (or of no one) keep their ids, those of no one made `userId`'s with the
 * derived id to fall back on. CSV previews carry no records.
 */
export async function adoptBackupRecords(preview: ImportPreview, userId: string): Promise<ImportPreview> {
  if (preview.source !== 'json' || !userId) return preview;
  return { ...preview, items: await Promise.all(preview.items.map((item) => adopted(item, userId))) };
}
