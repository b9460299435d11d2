// The two sync endpoints and the shape of what they carry.
import { apiClient } from '../api/client';
import { ENTITY_KINDS, ENTITY_WIRE_ARRAY, type EntityKind } from '../db/types';
import type { MergeRecord } from './merge';

export type WireArrayKey =
  | 'tasks'
  | 'anniversaries'
  | 'reminders'
  | 'notes'
  | 'class_schedules'
  | 'habits'
  | 'focus_sessions';

export type SyncLists = Record<WireArrayKey, MergeRecord[]>;

/**
 * Sent beside a push (records stay exactly as stored): per list, record id → the
 * `updated_at` of the server's version the pushed copy was edited from, 0 when the server
 * never sent one. The server replaces only that version; any other comes back to merge with.
 */
export type SyncBases = Partial<Record<WireArrayKey, Record<string, number>>>;

export interface SyncPullResponse extends SyncLists {
  server_time: number;
}

export class MalformedReplyError extends Error {
  constructor(what: string) {
    super(`同步回复格式不正确：${what}`);
    this.name = 'MalformedReplyError';
  }
}

export function wireKey(kind: EntityKind): WireArrayKey {
  return ENTITY_WIRE_ARRAY[kind] as WireArrayKey;
}

/** Seven empty lists, keys in wire order. */
export function emptyLists(): SyncLists {
  const lists = {} as SyncLists;
  for (const kind of ENTITY_KINDS) lists[wireKey(kind)] = [];
  return lists;
}

function requireLists(data: unknown): SyncLists {
  if (!data || typeof data !== 'object') throw new MalformedReplyError('缺少 data');
  const lists = {} as SyncLists;
  for (const kind of ENTITY_KINDS) {
    const key = wireKey(kind);
    const value = (data as Record<string, unknown>)[key];
    if (!Array.isArray(value)) throw new MalformedReplyError(`缺少 ${key}`);
    lists[key] = value as MergeRecord[];
  }
  return lists;
}

/**
 * A push reply: the version now stored for each record, and beside them (`yours`), per list
 * and record id, the stamp this device gave the newest of its own versions the server stored.
 */
export type SyncPushReply = SyncLists & { yours: SyncBases };

export async function pushChanges(batch: SyncLists, bases: SyncBases = {}): Promise<SyncPushReply> {
  const body: SyncLists & { bases?: SyncBases } = emptyLists();
  for (const key of Object.keys(body) as WireArrayKey[]) body[key] = batch[key] ?? [];
  body.bases = bases;
  const reply = await apiClient.post('/sync/push', body);
  const data = (reply.data as { data?: unknown })?.data;
  const yours = (data as { yours?: unknown } | undefined)?.yours;
  return { ...requireLists(data), yours: yours && typeof yours === 'object' ? (yours as SyncBases) : {} };
}

export async function pullChanges(since: number): Promise<SyncPullResponse> {
  const reply = await apiClient.post('/sync/pull', { since });
  const data = (reply.data as { data?: unknown })?.data;
  const lists = requireLists(data);
  const serverTime = (data as { server_time?: unknown }).server_time;
  if (typeof serverTime !== 'number' || !Number.isFinite(serverTime)) throw new MalformedReplyError('缺少 server_time');
  return { ...lists, server_time: serverTime };
}
