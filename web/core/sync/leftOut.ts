// Records a push sent that the server left out of its reply, or whose body it, or a proxy or a
// firewall before it, refused for what it held (the push sends such a record alone to know it, see
// ./push). Their queue rows are cleared like any other pushed row (sending them again would be refused again), so
// each stays on this device only, or, where it belongs to a workspace no longer shared with the
// user, goes with that workspace; the user is told, once, in the sync banner, of every one left out
// in one sync.
import { governedByWorkspace } from '../db/shareState';
import type { EntityKind } from '../db/types';
import { wellFormedText } from '../db/wellFormed';
import { badStampField, MAX_RECORD_BYTES, recordBytes, TOO_MANY_VALUES } from '../domain/recordRules';
import { conflictSummary, ENTITY_LABELS } from './conflicts';
import type { MergeRecord } from './merge';

/** A record the server left out of a push's reply, its kind, and why as the server names it. */
export interface LeftOutRecord {
  entity: EntityKind;
  record: MergeRecord;
  /**
   * The server's word for why ("other_account", "workspace", "workspace_deleted",
   * "too_many_values", "too_large", "bad_stamp"); absent from an older server. Where a body
   * holding it alone was refused: "unreadable", the server could not read it; "over_bound", for
   * the record's nesting or number of values (`detail` is the rule book's reason); "over_limit",
   * it was over the size the server or a proxy before it takes; "refused", the server refused it
   * otherwise (`detail` names the status); "front", something in front of the server refused it
   * (`detail` names the status).
   */
  code?: string;
  /** The reason given for the record alone (a refused body). */
  detail?: string;
}

const SUMMARY_CHARS = 20;

const TOO_LARGE = '内容过长（超过 256 KB），未能同步，仅保存在本设备';
const BAD_STAMP = '时间数据无效，未能同步，仅保存在本设备';

/**
 * Why the server would not store the record, and what becomes of it here: its id is held by
 * another account's record, too large, a stamp it cannot hold, or refused; refused in a
 * workspace not the user's own, the share has ended (the server takes no write there from a
 * former member), and the workspace's records leave this device with it. The server's word
 * decides where it gives one; an older server's silence is read from the record.
 */
export function leftOutReason({ entity, record, code, detail }: LeftOutRecord, ownWorkspaces: ReadonlySet<string>): string {
  if (code === 'unreadable') return `服务器无法读取这条记录（${detail || '请求格式错误'}），未能同步，仅保存在本设备`;
  if (code === 'over_limit') return '超过服务器或其前置代理的大小限制，未能同步，仅保存在本设备';
  if (code === 'refused') return `服务器拒绝了这条记录（${detail}），未能同步，仅保存在本设备`;
  if (code === 'front') return `服务器前的代理或防火墙拒绝了这条记录（${detail}），未能同步，仅保存在本设备`;
  if (code === 'over_bound') return `${detail}，未能同步，仅保存在本设备`;
  if (code === 'too_many_values') return `${TOO_MANY_VALUES}，未能同步，仅保存在本设备`;
  // Deleted by its owner: the member's device drops the workspace's records with it.
  if (code === 'workspace_deleted') return '所在的工作空间已被删除，未能同步，将随该工作空间从本设备移除';
  if (code === 'other_account') return '编号已被另一个账户的记录使用，未被服务器接受，仅保存在本设备';
  if (code === 'too_large') return TOO_LARGE;
  if (code === 'bad_stamp') return BAD_STAMP;
  if (code === undefined) {
    if (recordBytes(record) > MAX_RECORD_BYTES) return TOO_LARGE;
    if (badStampField(record)) return BAD_STAMP;
  }
  const workspace = record.sub_account_id;
  if (governedByWorkspace(entity) && typeof workspace === 'string' && workspace !== '' && !ownWorkspaces.has(workspace)) {
    return '所在的共享工作空间已不再共享给你，未能同步，将随该工作空间从本设备移除';
  }
  // Held by the server in another's shared workspace, which this version would leave.
  if (code === 'workspace') return '该记录在服务器上属于他人的共享工作空间，未被服务器接受，仅保存在本设备';
  return '未被服务器接受，未能同步，仅保存在本设备';
}

/**
 * The banner text for the records one sync left out (of every kind and chunk, in the order
 * they were left out), naming the first and counting the rest. `ownWorkspaces`: the ids of the
 * user's own workspaces.
 */
export function leftOutNotice(records: readonly LeftOutRecord[], ownWorkspaces: ReadonlySet<string>): string {
  const [first] = records;
  const summary = conflictSummary(first.entity, first.record).trim() || '(无标题)';
  // Cut by characters, not UTF-16 units: never half an emoji in the banner.
  const whole = wellFormedText(summary);
  const chars = [...whole];
  const name = chars.length > SUMMARY_CHARS ? `${chars.slice(0, SUMMARY_CHARS).join('')}…` : whole;
  const more = records.length > 1 ? `（另有 ${records.length - 1} 条记录同样未能同步）` : '';
  return `${ENTITY_LABELS[first.entity]}「${name}」${leftOutReason(first, ownWorkspaces)}${more}`;
}
