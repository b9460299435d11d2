// The two sync endpoints and the shape of what they carry.
import { postJson } from '../api/client';
import { soundRecords } from '../db/normalize';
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
 * Per list, record id → a value. Maps, as an id may be any text (`constructor`, `__proto__`),
 * which a plain object would read as one of its inherited members.
 */
export type ByRecordId<T> = Partial<Record<WireArrayKey, Map<string, T>>>;

/**
 * Sent beside a push (records stay exactly as stored): per list, record id → the
 * `updated_at` of the server's version the pushed copy was edited from, 0 when the server
 * never sent one. The server replaces only that version; any other comes back to merge with.
 */
export type SyncBases = ByRecordId<number>;

/**
 * Sent beside the bases: per list, record id → the fields the pushed copy changed since its
 * base, also those set back to the base's value. The server keeps them with the version it
 * stores, so another device's later merge hears of a change that left no trace in the values.
 */
export type SyncTouched = ByRecordId<string[]>;

/**
 * What the lists kept outside the sync stand at, as a pull names them: a stamp of the workspace
 * and share lists and the stamp of the stored timetable configuration. Null where the reply names
 * none (a server from before they were named).
 */
export interface ListStamps {
  workspaces: string | null;
  class_config: number | null;
}

export interface SyncPullResponse extends SyncLists {
  server_time: number;
  stamps: ListStamps;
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
    // Nothing the sync merges, stores or shows is read raw: each record as its kind's schema
    // hands it out, one that cannot be made sound left out.
    lists[key] = soundRecords(kind, value, 'sync') as unknown as MergeRecord[];
  }
  return lists;
}

/**
 * Beside a version the server returned to merge with: the fields other devices changed after
 * the version this device merges from (a field changed and set back included), and `since`,
 * that version's stamp (the one `yours` names, or the base the push named).
 */
export interface ServerChanges {
  since: number;
  fields: string[];
}

/**
 * A push reply: the version now stored for each record, and beside them, per list and record
 * id, the stamp this device gave the newest of its own versions the server stored (`yours`),
 * what changed in the versions returned to merge with (`changed`) and why a record was left
 * out (`leftOut`, the server's "left_out").
 */
export type SyncPushReply = SyncLists & {
  yours: SyncBases;
  changed: ByRecordId<ServerChanges>;
  leftOut: ByRecordId<string>;
};

/** Whether a value is a JSON object (not an array). */
function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

/** A per-list member of a reply (`yours`, `changed`) as maps; a missing or malformed list reads as empty. */
function memberMaps<T>(data: unknown, key: string): ByRecordId<T> {
  const member = isObject(data) && Object.hasOwn(data, key) ? data[key] : undefined;
  const maps: ByRecordId<T> = {};
  for (const kind of ENTITY_KINDS) {
    const wire = wireKey(kind);
    const list = isObject(member) && Object.hasOwn(member, wire) ? member[wire] : undefined;
    if (isObject(list)) maps[wire] = new Map(Object.entries(list) as Array<[string, T]>);
  }
  return maps;
}

/** Per-list maps as the JSON objects the server reads, every id an own key. */
function wireObjects<T>(byId: ByRecordId<T>): Record<string, Record<string, T>> {
  return Object.fromEntries(Object.entries(byId).map(([wire, map]) => [wire, Object.fromEntries(map)]));
}

export async function pushChanges(batch: SyncLists, bases: SyncBases = {}, touched: SyncTouched = {}): Promise<SyncPushReply> {
  const body: SyncLists & { bases?: object; touched?: object } = emptyLists();
  for (const key of Object.keys(body) as WireArrayKey[]) body[key] = batch[key] ?? [];
  body.bases = wireObjects(bases);
  body.touched = wireObjects(touched);
  const reply = await postJson('/sync/push', body);
  const data = (reply.data as { data?: unknown })?.data;
  return {
    ...requireLists(data),
    yours: memberMaps(data, 'yours'),
    changed: memberMaps(data, 'changed'),
    leftOut: memberMaps(data, 'left_out'),
  };
}

export async function pullChanges(since: number): Promise<SyncPullResponse> {
  const reply = await postJson('/sync/pull', { since });
  const data = (reply.data as { data?: unknown })?.data;
  const lists = requireLists(data);
  const serverTime = (data as { server_time?: unknown }).server_time;
  if (typeof serverTime !== 'number' || !Number.isFinite(serverTime)) throw new MalformedReplyError('缺少 server_time');
  return { ...lists, server_time: serverTime, stamps: listStamps((data as { stamps?: unknown }).stamps) };
}

function listStamps(value: unknown): ListStamps {
  const named = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const { workspaces, class_config: config } = named;
  return {
    workspaces: typeof workspaces === 'string' ? workspaces : null,
    class_config: typeof config === 'number' && Number.isFinite(config) ? config : null,
  };
}
