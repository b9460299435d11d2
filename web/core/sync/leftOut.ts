// Records a push sent that the server left out of its reply. Their queue rows are cleared like
// any other pushed row (sending them again would be refused again), so each stays on this device
// only; the user is told which one and why, once, in the sync banner.
import type { EntityKind } from '../db/types';
import { conflictSummary, ENTITY_LABELS } from './conflicts';
import type { MergeRecord } from './merge';

/** The largest record the server stores, as the JSON text it is sent as. */
export const MAX_RECORD_BYTES = 256 * 1024;

const STAMP_FIELDS = ['updated_at', 'created_at', 'deleted_at'] as const;
const SUMMARY_CHARS = 20;

/** Why the server would not store the record: too large, a stamp it cannot hold, or refused (no right to write it). */
function whyLeftOut(record: MergeRecord): string {
  if (new TextEncoder().encode(JSON.stringify(record)).length > MAX_RECORD_BYTES) return '内容过长（超过 256 KB）';
  const badStamp = STAMP_FIELDS.some((key) => record[key] !== undefined && record[key] !== null && !Number.isSafeInteger(record[key]));
  return badStamp ? '时间数据无效' : '未被服务器接受';
}

/** The banner text for records of one kind the server left out, naming the first. */
export function leftOutNotice(entity: EntityKind, records: readonly MergeRecord[]): string {
  const [first] = records;
  const summary = conflictSummary(entity, first).trim() || '(无标题)';
  const name = summary.length > SUMMARY_CHARS ? `${summary.slice(0, SUMMARY_CHARS)}…` : summary;
  const more = records.length > 1 ? `（另有 ${records.length - 1} 条记录同样未能同步）` : '';
  return `${ENTITY_LABELS[entity]}「${name}」${whyLeftOut(first)}，未能同步，仅保存在本设备${more}`;
}
