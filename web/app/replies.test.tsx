// Replies of any shape, fed to every reader of a server reply and to the screens that show what
// they read: each reader answers the shapes the page declares or fails with an error, and no
// screen throws. The replies come from a few fixed seeds of a random-shaped JSON generator
// (wrong types, missing fields, huge texts, non-finite numbers, nested junk); a failure names
// its seed.
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api/client';
import { listDevices, renameThisDevice } from '../core/api/devices';
import { getFeedTokenStatus } from '../core/api/feed';
import { fetchCloudHistory, restoreCloudHistory } from '../core/api/history';
import { searchServer } from '../core/api/search';
import { fakeTransport } from '../core/api/testTransport';
import { listShares, listWorkspaces } from '../core/api/workspaces';
import { resetLocalDatabase } from '../core/db/testing';
import { ENTITY_KINDS, type EntityKind } from '../core/db/types';
import { isValidYmd as isDayText } from '../core/domain/dates';
import { defaultDisplaySettings } from '../core/settings/displaySettings';
import { fetchPublicSettings } from '../core/settings/publicSettings';
import { useAnniversaryStore } from '../core/stores/anniversaryStore';
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { useReminderStore } from '../core/stores/reminderStore';
import { useTaskStore } from '../core/stores/taskStore';
import { pullChanges, pushChanges, emptyLists, wireKey } from '../core/sync/protocol';
import { applyToStore } from '../core/sync/registry';
import { junkFrom, type Junk } from '../core/testing/junk';
import { unsound } from '../core/testing/shapes';
import { testAnniversary, testClass, testFocus, testHabit, testNote, testReminder, testTask } from '../core/testing/records';
import { requestAiParse, requestWeeklySummary } from '../features/assistant/assistantApi';
import { ProposalRow } from '../features/assistant/ProposalRow';
import { MonthGrid } from '../screens/month/MonthGrid';
import { SearchResults } from '../screens/search/SearchResults';

const SEEDS = [1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233];
const SHOWN_DAY = '2026-02-11';

const SAMPLES: Record<EntityKind, object> = {
  task: testTask('t', { date: SHOWN_DAY, tags: ['a'], subtasks: [{ text: 's', done: false }] }),
  anniversary: testAnniversary('a', { target_date: SHOWN_DAY }),
  reminder: testReminder('r', { advance_days: [1] }),
  note: testNote('n'),
  class: testClass('c'),
  habit: testHabit('h'),
  focus: testFocus('f'),
};

type Check = (v: unknown) => boolean;
const isString: Check = (v) => typeof v === 'string';
const isNumber: Check = (v) => typeof v === 'number' && Number.isFinite(v);
const isBoolean: Check = (v) => typeof v === 'boolean';
const listOf = (check: Check): Check => (v) => Array.isArray(v) && v.every(check);

/** A reply's `data`: now plain junk, now an object whose lists hold spoiled samples. */
function replyData(junk: Junk, lists: Record<string, object>): unknown {
  if (junk.int(6) === 0) return junk.value();
  const data: Record<string, unknown> = {};
  for (const [key, sample] of Object.entries(lists)) data[key] = junk.int(8) === 0 ? junk.value() : junk.listOf(sample, 1 + junk.int(6));
  if (junk.int(3) === 0) data[junk.pick(['extra', 'server_time', 'quota_remaining'])] = junk.value();
  return data;
}

let reply: unknown;
const originalAdapter = apiClient.defaults.adapter;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 11, 10, 0));
  await resetLocalDatabase();
  useDisplaySettingsStore.setState({ ...defaultDisplaySettings });
  useTaskStore.getState().reset();
  useAnniversaryStore.setState({ anniversaries: [] });
  useReminderStore.setState({ reminders: [] });
  apiClient.defaults.adapter = fakeTransport(() => ({ status: 200, data: reply })).adapter;
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  apiClient.defaults.adapter = originalAdapter;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The reader's answer, or the error it failed with; a thrown non-error is a fault. */
async function answer<T>(read: () => Promise<T>): Promise<T | Error> {
  try {
    return await read();
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    return error as Error;
  }
}

describe.each(SEEDS)('replies of seed %i', (seed) => {
  it('the search reader hands out declared shapes and its results draw', async () => {
    const junk = junkFrom(seed);
    reply = { data: replyData(junk, { tasks: SAMPLES.task, reminders: SAMPLES.reminder, anniversaries: SAMPLES.anniversary }) };
    const found = await searchServer('x');
    expect([
      ...found.tasks.flatMap((r) => unsound('task', r)),
      ...found.reminders.flatMap((r) => unsound('reminder', r)),
      ...found.anniversaries.flatMap((r) => unsound('anniversary', r)),
    ]).toEqual([]);
    render(<SearchResults result={found} />);
  });

  it('pulled and pushed-back records reach the stores in declared shapes and the month draws', async () => {
    const junk = junkFrom(seed);
    const lists = Object.fromEntries(ENTITY_KINDS.map((kind) => [wireKey(kind), SAMPLES[kind]]));
    reply = { data: { ...(replyData(junk, lists) as object), server_time: 5 } };
    const pulled = await answer(() => pullChanges(0));
    reply = { data: replyData(junk, lists) };
    const pushed = await answer(() => pushChanges(emptyLists()));
    for (const got of [pulled, pushed]) {
      if (got instanceof Error) continue;
      for (const kind of ENTITY_KINDS) applyToStore(kind, got[wireKey(kind)]);
    }
    const tasks = Object.values(useTaskStore.getState().tasksByDate).flat();
    expect([
      ...tasks.flatMap((r) => unsound('task', r)),
      ...useAnniversaryStore.getState().anniversaries.flatMap((r) => unsound('anniversary', r)),
      ...useReminderStore.getState().reminders.flatMap((r) => unsound('reminder', r)),
    ]).toEqual([]);
    render(<MonthGrid month={new Date(2026, 1, 1)} showLunar onOpenTasks={() => {}} />);
  });

  it('history, restore, devices, feed, workspaces, shares, settings and the assistant read declared shapes', async () => {
    const junk = junkFrom(seed);
    const next = (data: unknown) => (reply = junk.int(10) === 0 ? junk.value() : { data });

    next(replyData(junk, { items: { id: 'h1', entity: junk.pick([...ENTITY_KINDS, 'x']), action: 'update', created_at: 1, snapshot: '{}' } }));
    const items = await answer(() => fetchCloudHistory({}));
    if (!(items instanceof Error)) {
      for (const item of items) {
        expect([isString(item.id), ENTITY_KINDS.includes(item.entity), isString(item.action), isNumber(item.created_at), isString(item.snapshot)]).not.toContain(false);
      }
    }

    const kind = junk.pick(ENTITY_KINDS);
    next(junk.int(2) === 0 ? { entity: kind, record: junk.spoil(SAMPLES[kind], 2) } : junk.value());
    const restored = await answer(() => restoreCloudHistory('h1'));
    if (!(restored instanceof Error)) expect(unsound(restored.entity, restored.record)).toEqual([]);

    next(replyData(junk, { devices: { id: 'd1', device_name: 'pc', device_type: 'web', last_active_at: 1, revoked: false } }));
    const devices = await answer(() => listDevices());
    if (!(devices instanceof Error)) {
      for (const d of devices) expect([isString(d.id), isString(d.device_name), isString(d.device_type), isNumber(d.last_active_at), isBoolean(d.revoked)]).not.toContain(false);
    }
    next(junk.value());
    const renamed = await answer(() => renameThisDevice('pc'));
    if (!(renamed instanceof Error)) expect(typeof renamed).toBe('string');

    next(junk.int(2) ? { enabled: junk.value(), masked: junk.value() } : junk.value());
    const feed = await answer(() => getFeedTokenStatus());
    if (!(feed instanceof Error)) expect([isBoolean(feed.enabled), isString(feed.masked)]).toEqual([true, true]);

    next(replyData(junk, { sub_accounts: { id: 'w1', user_id: 'u', name: '工作', color: '#0d9488', created_at: 1, updated_at: 1 } }));
    const workspaces = await answer(() => listWorkspaces());
    if (!(workspaces instanceof Error)) {
      expect(workspaces.stamp === null || isString(workspaces.stamp)).toBe(true);
      for (const w of workspaces.workspaces) expect([w.id, w.name, w.color, w.user_id].every(isString) && isNumber(w.updated_at)).toBe(true);
    }
    const share = { id: 's1', workspace_id: 'w1', owner_user_id: 'u', owner_email: 'a@b', member_email: 'c@d', status: 'active', created_at: 1, updated_at: 1 };
    next(replyData(junk, { owned: share, joined: share }));
    const shares = await answer(() => listShares());
    if (!(shares instanceof Error)) {
      for (const s of [...shares.owned, ...shares.joined]) expect([s.id, s.workspace_id].every(isString) && ['active', 'pending'].includes(s.status)).toBe(true);
      expect(shares.readable === null || listOf(isString)(shares.readable)).toBe(true);
    }

    next(junk.value());
    const settings = await answer(() => fetchPublicSettings());
    if (!(settings instanceof Error)) expect(typeof settings === 'object' && settings !== null && !Array.isArray(settings)).toBe(true);

    next(replyData(junk, { tasks: { content: '开会', date: SHOWN_DAY, time: '09:30', priority: 'high', tags: ['工作'] } }));
    const parsed = await answer(() => requestAiParse('开会'));
    if (!(parsed instanceof Error)) {
      for (const p of parsed.tasks) {
        expect([isString(p.content), isString(p.date), p.time === undefined || isString(p.time), p.tags === undefined || listOf(isString)(p.tags)]).not.toContain(false);
      }
      render(
        <ul>
          {parsed.tasks.map((p, i) => (
            <ProposalRow key={i} proposal={p} date={p.date} kept undated={!isDayText(p.date)} onKeep={() => {}} onDate={() => {}} />
          ))}
        </ul>,
      );
    }
    next(junk.int(2) ? { summary: junk.value(), quota_remaining: junk.value() } : junk.value());
    const summary = await answer(() => requestWeeklySummary());
    if (!(summary instanceof Error)) expect(isString(summary.summary)).toBe(true);
  });
});
