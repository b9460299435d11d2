// The import preview's verdict on a row beside the real sync server's, one rule a line: the
// preview reads the file as the dialog does (reader, the importing account's ids, the rules of the
// server and the timetable), and the row goes to the server as a page without those rules would
// send it. A row the preview ticks is one the server takes; a row the server takes but the page
// cannot place (a day outside the calendar's years, a period no week grid shows) is flagged too.
import { describe, expect, it } from 'vitest';
import type { EntityKind } from '../core/db/types';
import { adoptBackupRecords, checkImportRules, parseImportText, type ImportItem } from '../core/files';
import { nestedLists } from '../core/testing/junk';
import { testClass, testTask } from '../core/testing/records';
import { apiCall, createVerifiedAccount, type TestAccount } from './support/account';
import { serverForFile } from './support/serverForFile';

const server = serverForFile();

type Verdict = 'ticked' | 'flagged';
type ServerVerdict = 'takes' | 'refuses';

const WIRE: Partial<Record<EntityKind, string>> = { task: 'tasks', class: 'class_schedules' };
/** Every list a push carries. */
const WIRE_LISTS = ['tasks', 'anniversaries', 'reminders', 'notes', 'class_schedules', 'habits', 'focus_sessions'];
const backup = (lists: Record<string, unknown>) => JSON.stringify(lists);
const ownerless = { user_id: '' };
const settings = (fields: Record<string, unknown>) => ({ term_start: '2026-09-07', term_weeks: 18, periods: [], updated_at: Date.now(), ...fields });
const period = (start: string, end: string) => ({ name: '', start, end });

/** What the server does with the row, sent as the page would send it were the preview to tick it. */
async function serverVerdict(acct: TestAccount, item: ImportItem, raw: Record<string, unknown>): Promise<ServerVerdict> {
  if (item.entity === 'class_config') {
    const body = { term_start: raw.term_start, term_weeks: raw.term_weeks, periods: raw.periods, updated_at: raw.updated_at };
    const res = await apiCall(server, 'PUT', '/class-config', body, acct.accessToken);
    return res.status === 200 ? 'takes' : 'refuses';
  }
  const record = item.create
    ? testTask(crypto.randomUUID(), { user_id: acct.userId, content: item.create.content, date: String(raw.date), time: String(raw.time) })
    : ({ ...raw, user_id: acct.userId, sub_account_id: null } as Record<string, unknown>);
  const wire = WIRE[item.entity as EntityKind]!;
  const lists = Object.fromEntries(WIRE_LISTS.map((list) => [list, list === wire ? [record] : []]));
  const res = await apiCall(server, 'POST', '/sync/push', lists, acct.accessToken);
  const held = (res.body.data?.[wire] ?? []) as Array<{ id?: unknown }>;
  return res.status === 200 && held.some((stored) => stored.id === record.id) ? 'takes' : 'refuses';
}

interface Case {
  name: string;
  /** The file, and the row of it the case is about (its preview key) with that row as written. */
  text: string;
  key: string;
  raw: Record<string, unknown>;
  preview: Verdict;
  reason?: string;
  server: ServerVerdict;
}

function backupCase(name: string, kind: 'tasks' | 'class_schedules', row: Record<string, unknown>, key: string, preview: Verdict, server: ServerVerdict, reason?: string, more: Record<string, unknown> = {}): Case {
  return { name, text: backup({ [kind]: [row], ...more }), key, raw: row, preview, reason, server };
}

function configCase(name: string, config: Record<string, unknown>, preview: Verdict, server: ServerVerdict, reason?: string): Case {
  return { name, text: backup({ class_config: config }), key: 'class_config', raw: config, preview, reason, server };
}

function csvCase(name: string, date: string, time: string, preview: Verdict, server: ServerVerdict, reason?: string): Case {
  return { name, text: `标题,日期,时间\n行,${date},${time}`, key: 'csv:1', raw: { date, time: /^\d:/.test(time) ? `0${time}` : time }, preview, reason, server };
}

const sixtyFour = 'a'.repeat(64);
const CASES: readonly Case[] = [
  backupCase('a task under an id the server takes', 'tasks', testTask('v-good', ownerless), 'task:v-good', 'ticked', 'takes'),
  backupCase('a task under an id of 64 characters', 'tasks', testTask(sixtyFour, ownerless), `task:${sixtyFour}`, 'ticked', 'takes'),
  backupCase('a task under an id of 65 characters', 'tasks', testTask(`${sixtyFour}b`, ownerless), `task:${sixtyFour}b`, 'flagged', 'refuses', '编号超过 64 个字符'),
  backupCase('a task under the id "tpl.2"', 'tasks', testTask('tpl.2', ownerless), 'task:tpl.2', 'flagged', 'refuses', '编号只能由字母、数字、“-”与“_”组成'),
  backupCase('a task under the number 7', 'tasks', { ...testTask('x', ownerless), id: 7 }, 'task:7', 'flagged', 'refuses', '记录缺少编号'),
  backupCase('a task without an id', 'tasks', { ...testTask('x', ownerless), id: undefined }, 'task:0', 'flagged', 'refuses', '记录缺少编号'),
  backupCase('a task on 1200-03-01', 'tasks', testTask('v-old', { ...ownerless, date: '1200-03-01' }), 'task:v-old', 'flagged', 'takes', '日期需在 1583 到 9999 年之间'),
  backupCase('a task created at 1.5 ms', 'tasks', testTask('v-half-ms', { ...ownerless, created_at: 1.5 }), 'task:v-half-ms', 'flagged', 'refuses', '时间数据无效（created_at 需为整数毫秒）'),
  backupCase('a task stamped 2^53', 'tasks', testTask('v-2p53', { ...ownerless, updated_at: 2 ** 53 }), 'task:v-2p53', 'flagged', 'refuses', '时间数据无效（updated_at 需为整数毫秒）'),
  backupCase('a task stamped 2^53 − 1', 'tasks', testTask('v-safe', { ...ownerless, updated_at: Number.MAX_SAFE_INTEGER }), 'task:v-safe', 'ticked', 'takes'),
  backupCase('a task nested 62 deep', 'tasks', { ...testTask('v-62', ownerless), extra: nestedLists(61) }, 'task:v-62', 'ticked', 'takes'),
  backupCase('a task nested 63 deep', 'tasks', { ...testTask('v-63', ownerless), extra: nestedLists(62) }, 'task:v-63', 'flagged', 'refuses', '数据嵌套过深（超过 62 层）'),
  backupCase('a task of 66,000 values', 'tasks', { ...testTask('v-values', ownerless), extra: new Array(66_000).fill(0) }, 'task:v-values', 'flagged', 'refuses', '数据项过多（超过 65472 项）'),
  backupCase('a class in period 3 of the 8 default ones', 'class_schedules', testClass('v-c3', ownerless), 'class:v-c3', 'ticked', 'takes'),
  backupCase('a class in period "3" (a text)', 'class_schedules', testClass('v-ctext', { ...ownerless, period: '3' as never }), 'class:v-ctext', 'flagged', 'takes', '节次需为 1 到 8 之间的整数'),
  backupCase('a class in period 0', 'class_schedules', testClass('v-c0', { ...ownerless, period: 0 }), 'class:v-c0', 'flagged', 'takes', '节次需为 1 到 8 之间的整数'),
  backupCase('a class in period 2.5', 'class_schedules', testClass('v-chalf', { ...ownerless, period: 2.5 }), 'class:v-chalf', 'flagged', 'takes', '节次需为 1 到 8 之间的整数'),
  backupCase(
    'a class in period 3 where the file brings newer settings of 2 periods',
    'class_schedules',
    testClass('v-cnew', ownerless),
    'class:v-cnew',
    'flagged',
    'takes',
    '节次需为 1 到 2 之间的整数',
    { class_config: settings({ periods: [period('08:00', '08:45'), period('09:00', '09:45')] }) },
  ),
  configCase('settings of 18 weeks and sound periods', settings({ periods: [period('08:00', '08:45')] }), 'ticked', 'takes'),
  configCase('settings without a number of weeks', settings({ term_weeks: undefined }), 'flagged', 'refuses', '学期周数需为 1 到 60 之间的整数'),
  configCase('settings of 61 weeks', settings({ term_weeks: 61 }), 'flagged', 'refuses', '学期周数需为 1 到 60 之间的整数'),
  configCase('settings whose period ends before it starts', settings({ periods: [period('09:00', '08:45')] }), 'flagged', 'refuses', '第 1 节的开始时间需早于结束时间'),
  configCase('settings whose period has no times', settings({ periods: [period('', '')] }), 'flagged', 'refuses', '第 1 节的时间需为 HH:MM'),
  csvCase('a CSV task at 9:30', '2026-12-01', '9:30', 'ticked', 'takes'),
  csvCase('a CSV task at 25:61', '2026-12-01', '25:61', 'flagged', 'takes', '时间无法识别：25:61'),
  csvCase('a CSV task in year 0000', '0000-12-01', '', 'flagged', 'takes', '日期需在 1583 到 9999 年之间：0000-12-01'),
];

describe('the preview and the server, rule by rule', () => {
  it('the preview ticks only rows the server takes, and flags the rest with the reason', async () => {
    const acct = await createVerifiedAccount(server);
    const table: Array<[string, Verdict, string | null, ServerVerdict]> = [];
    for (const c of CASES) {
      const preview = checkImportRules(await adoptBackupRecords(parseImportText(c.text), acct.userId), null, (draft) =>
        testTask(crypto.randomUUID(), { user_id: acct.userId, content: draft.content, date: draft.date, time: draft.time }),
      );
      const item = preview.items.find((i) => i.key === c.key);
      if (!item) throw new Error(`${c.name}: no row ${c.key} in the preview`);
      table.push([c.name, item.error ? 'flagged' : 'ticked', item.error ?? null, await serverVerdict(acct, item, c.raw)]);
    }
    expect(table).toEqual(CASES.map((c) => [c.name, c.preview, c.reason ?? null, c.server]));
    expect(table.filter(([, preview, , taken]) => preview === 'ticked' && taken !== 'takes')).toEqual([]);
  }, 300_000);
});
