import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getDatabase } from '../db/database';
import { resetLocalDatabase } from '../db/testing';
import { backupText, buildBackup } from './backup';
import { parseCsvRows } from './csvRows';
import { csvDate, csvPriority, csvRecurrence, parseTaskCsv } from './importCsv';
import { looksLikeJson, parseImportText } from './importFile';
import { BackupShapeError, parseBackupJson } from './importJson';
import { checkImportRules } from './importRules';
import type { ImportPreview } from './importTypes';
import { tasksToCsv } from './taskCsv';
import { installFakeHost, removeFakeHost } from './testHost';
import { testAnniversary, testClass, testNote, testReminder, testTask } from '../testing/records';
import { seedDatabase } from './testing';

const NOW = new Date(2025, 2, 12, 9, 30);
const TODAY = '2025-03-12';

const json = (value: unknown) => JSON.stringify(value);
const lines = (p: ImportPreview) => p.items.map((i) => [i.key, i.label, i.meta, i.error ?? null]);

describe('JSON backup reader', () => {
  type Case = [name: string, text: string, expected: unknown[][]];
  const cases: Case[] = [
    ['a byte-order mark is dropped', '\uFEFF' + json({ tasks: [testTask('t1')] }), [['task:t1', 't1', '2025-03-10', null]]],
    ['a top-level list gives nothing', json([testTask('t1')]), []],
    ['absent and null lists count as empty', json({ tasks: null, notes: [testNote('n1')] }), [['note:n1', '购物', '笔记', null]]],
    [
      'task content must be a non-empty text; the date check comes first',
      json({ tasks: [testTask('t1', { content: '' }), { id: 't2', date: 5, content: 7 }] }),
      [
        ['task:t1', '', '2025-03-10', '内容为空'],
        ['task:t2', '(无内容)', '日期异常', '日期缺失或格式错误'],
      ],
    ],
    [
      'elements without id count the items before them, across kinds',
      json({
        tasks: [{ ...testTask('', { content: '无编号' }), id: undefined }, testTask('t1'), testTask('t2')],
        anniversaries: [{ title: '纪念', target_date: '2020-01-01' }],
      }),
      [
        ['task:0', '无编号', '2025-03-10', null],
        ['task:t1', 't1', '2025-03-10', null],
        ['task:t2', 't2', '2025-03-10', null],
        ['ann:3', '纪念', '2020-01-01', null],
      ],
    ],
    [
      'countdowns need a target day',
      json({ anniversaries: [testAnniversary('a1', { target_date: '' }), { id: 'a2', title: 3 }] }),
      [
        ['ann:a1', '生日', '', '目标日期缺失或格式错误'],
        ['ann:a2', '(无标题)', '日期异常', '目标日期缺失或格式错误'],
      ],
    ],
    [
      'reminders need a positive trigger time',
      json({
        reminders: [
          testReminder('r1', { trigger_at: 0 }),
          testReminder('r2', { trigger_at: '2025-01-01' as unknown as number }),
          { id: 'r3' },
        ],
      }),
      [
        ['rem:r1', '交房租', new Date(0).toLocaleString(), '触发时间缺失'],
        ['rem:r2', '交房租', '时间异常', '触发时间缺失'],
        ['rem:r3', '(无内容)', '时间异常', '触发时间缺失'],
      ],
    ],
    [
      'a note needs a title or a content',
      json({ notes: [testNote('n1', { title: '', content: '正文' }), testNote('n2', { title: '', content: '' })] }),
      [
        ['note:n1', '(无标题)', '笔记', null],
        ['note:n2', '(无标题)', '笔记', '标题与内容均为空'],
      ],
    ],
    [
      'classes need a name and a weekday from 1 to 7',
      json({
        class_schedules: [
          testClass('c1', { weekday: 7, period: 2 }),
          testClass('c2', { weekday: 8 }),
          testClass('c3', { name: '', weekday: 0 }),
          { id: 'c4', weekday: 3 },
          { ...testClass('c5'), period: undefined },
          testClass('c6', { weekday: 2.5 }),
        ],
      }),
      [
        ['class:c1', '高等数学', '周日 第2节', null],
        ['class:c2', '高等数学', '星期异常', '星期非法'],
        ['class:c3', '', '星期异常', '课程名为空'],
        ['class:c4', '(无课程名)', '周三 第?节', '课程名为空'],
        ['class:c5', '高等数学', '周一 第?节', null],
        ['class:c6', '高等数学', '星期异常', '星期非法'],
      ],
    ],
    [
      'elements that are not objects are listed as invalid',
      json({ tasks: [null, 5, 'x', []] }),
      [
        ['task:0', '(无内容)', '日期异常', '日期缺失或格式错误'],
        ['task:1', '(无内容)', '日期异常', '日期缺失或格式错误'],
        ['task:2', '(无内容)', '日期异常', '日期缺失或格式错误'],
        ['task:3', '(无内容)', '日期异常', '日期缺失或格式错误'],
      ],
    ],
    [
      'the class configuration comes last, only with a term start day',
      json({
        class_config: { id: 'cfg', term_start: '2025-02-17', term_weeks: 18, periods: [] },
        class_schedules: [testClass('c1')],
        tasks: [testTask('t1')],
      }),
      [
        ['task:t1', 't1', '2025-03-10', null],
        ['class:c1', '高等数学', '周一 第3节', null],
        ['class_config', '课表配置（学期起始 + 节次模板）', '2025-02-17', null],
      ],
    ],
    ['a configuration without term start gives no line', json({ class_config: { term_start: '' } }), []],
    [
      'a configuration with a term start no calendar holds is a line in error',
      json({ class_config: { term_start: '2025-02-30', periods: [] } }),
      [['class_config', '课表配置（学期起始 + 节次模板）', '2025-02-30', '学期起始日期格式错误']],
    ],
    ['a null configuration gives no line', json({ class_config: null }), []],
    [
      'unread keys are ignored whatever they hold',
      json({ exported_at: 5, sub_accounts: {}, habits: 'x', focus_sessions: 1 }),
      [],
    ],
  ];

  it.each(cases)('%s', (_, text, expected) => {
    const preview = parseBackupJson(text);
    expect(preview.source).toBe('json');
    expect(preview.fatal).toBeUndefined();
    expect(preview.tooMany).toBe(false);
    expect(lines(preview)).toEqual(expected);
  });

  it('keeps every field of a valid record but moves it to the main workspace', () => {
    const original = {
      ...testTask('t1', { sub_account_id: 'ws1', subtasks: 'bad' as never, updated_at: 77 }),
      extra: { kept: true },
    };
    const preview = parseBackupJson(
      json({ tasks: [original], notes: [testNote('n1', { sub_account_id: 'ws9' })], class_config: { term_start: '2025-02-17', term_weeks: 18, x: 1 } }),
    );
    const [t, n, cfg] = preview.items;
    expect(t).toMatchObject({ entity: 'task', record: { ...original, subtasks: [], sub_account_id: null } });
    expect(Object.keys(t.record!)).toEqual(Object.keys(original));
    expect(n.record).toEqual({ ...testNote('n1'), sub_account_id: null });
    expect(cfg).toMatchObject({ entity: 'class_config', record: { term_start: '2025-02-17', x: 1 } });
    expect('create' in t).toBe(false);
    expect('error' in t).toBe(false);
  });

  it('lists invalid elements without a record', () => {
    const [item] = parseBackupJson(json({ tasks: [testTask('t1', { content: '' })] })).items;
    expect(item.record).toBeNull();
    expect(item.error).toBe('内容为空');
  });

  it.each([
    ['an object', { tasks: { a: 1 } }],
    ['a number', { notes: 3 }],
    ['a text', { class_schedules: 'abc' }],
  ])('fails as a whole when a read list holds %s', (_, value) => {
    expect(() => parseBackupJson(json(value))).toThrow(BackupShapeError);
  });

  it.each([
    ['2,000 items are allowed', 2000, false],
    ['2,001 items are too many, errors included', 2001, true],
  ])('%s', (_, count, tooMany) => {
    const tasks = Array.from({ length: count }, (__, i) => testTask(`t${i}`, i % 2 ? { content: '' } : {}));
    const preview = parseBackupJson(json({ tasks }));
    expect(preview.items).toHaveLength(count);
    expect(preview.tooMany).toBe(tooMany);
  });
});

describe('CSV tokenizer', () => {
  it.each([
    ['CR LF, LF and lone CR all end rows', 'a,b\r\nc,d\ne\rf', [['a', 'b'], ['c', 'd'], ['e'], ['f']]],
    ['blank rows vanish', 'a\r\n\r\n , \t\nb\n', [['a'], ['b']]],
    ['fields are not trimmed', ' a , b ', [[' a ', ' b ']]],
    ['quoted fields keep commas and line breaks', '"a,b","c\r\nd"\ne', [['a,b', 'c\r\nd'], ['e']]],
    ['two quotes inside quotes are one', '"say ""hi""",x', [['say "hi"', 'x']]],
    ['a quote mid-field opens quoting there', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['a quote that never closes stays a plain character', 'a,"b,c\nd', [['a', '"b', 'c'], ['d']]],
    ['a trailing comma leaves an empty last field', 'a,b,', [['a', 'b', '']]],
    ['an empty quoted field counts as empty', '"",x\n""', [['', 'x']]],
    ['empty text has no rows', '', []],
  ])('%s', (_, text, rows) => {
    expect(parseCsvRows(text).rows).toEqual(rows);
  });

  it.each([
    ['an unclosed quote names its own row only', 'h\n\na\nb"c,d\ne,f', [2]],
    ['a doubled quote does not close it', 'h\nx"y""\nz', [1]],
    ['closed quotes name no row', 'h\n"a\nb",c\n"d"', []],
  ])('%s', (_, text, unclosed) => {
    expect([...parseCsvRows(text).unclosedQuoteRows]).toEqual(unclosed);
  });
});

describe('CSV cell readers', () => {
  it.each([
    ['2025/3/5 08:00:00', '2025-03-05'],
    ['2025年3月5', '2025-03-05'],
    ['2025年03月05日 周三', '2025-03-05'],
    [' 2025.12.31 ', '2025-12-31'],
    ['2025-3/5', '2025-03-05'],
    ['2024-02-29', '2024-02-29'],
    ['2025-02-29', null],
    ['2000-02-29', '2000-02-29'],
    ['1900-02-29', null],
    ['2025-04-31', null],
    ['2025-13-01', null],
    ['3/5/2025', null],
    ['明天', null],
  ])('csvDate(%s)', (text, date) => {
    expect(csvDate(text)).toBe(date);
  });

  it.each([
    ['高', 'high'], ['HIGH', 'high'], [' High ', 'high'], ['中', 'medium'], ['Medium', 'medium'],
    ['低', 'low'], ['low', 'low'], ['高优先级', ''], ['无', ''], ['', ''],
  ])('csvPriority(%s)', (text, priority) => {
    expect(csvPriority(text)).toBe(priority);
  });

  it.each([
    ['每天', 'daily'], ['每日', 'daily'], [' 每周 ', 'weekly'], ['每月', 'monthly'], ['每年', 'yearly'],
    ['每两天', ''], ['daily', ''],
  ])('csvRecurrence(%s)', (text, rule) => {
    expect(csvRecurrence(text)).toBe(rule);
  });
});

describe('滴答清单 CSV reader', () => {
  const csvItems = (text: string) => parseTaskCsv(text, NOW).items;

  it.each([
    ['an empty file', '', 'CSV 里没有可识别的数据行'],
    ['a header row alone', '\uFEFF标题,日期\r\n', 'CSV 里没有可识别的数据行'],
    ['no title column', 'name,date\nA,2025-01-01', '找不到「标题」列——请确认是滴答清单的 CSV 导出'],
    ['only untitled rows', '标题,日期\n ,2025-01-01\n"",2025-01-02', 'CSV 里没有带标题的数据行'],
  ])('%s is fatal', (_, text, fatal) => {
    expect(parseTaskCsv(text, NOW)).toEqual({ source: 'csv', items: [], tooMany: false, fatal });
  });

  it('reads the columns into new-task drafts', () => {
    const text =
      '\uFEFF 标题 ,日期,时间,优先级,重复\r\n' +
      '开会,2025/3/5 08:00:00,09:30,高,每周\r\n' +
      '  ,2025-01-01,,,\r\n' +
      '晨跑,,7:05,HIGH,每天\r\n' +
      '交作业,3/5/2025,23:59,低优先级,\r\n' +
      '"买菜, 做饭",2025年3月5,,Medium,每年\r\n' +
      '夜宵,2025-03-05,24:00,,\r\n' +
      '乱码,2025-03-05,25:61,,\r\n' +
      '远古,0000-03-05,,,';
    const items = csvItems(text);
    expect(items.map((i) => [i.key, i.label, i.meta, i.error ?? null])).toEqual([
      ['csv:1', '开会', '2025-03-05 09:30', null],
      // One hour digit reads as the hour it names.
      ['csv:3', '晨跑', `${TODAY} 07:05`, null],
      ['csv:4', '交作业', '日期异常 23:59', '日期无法识别：3/5/2025'],
      ['csv:5', '买菜, 做饭', '2025-03-05', null],
      // A time no day holds is the row's error, not an all-day task.
      ['csv:6', '夜宵', '2025-03-05', '时间无法识别：24:00'],
      ['csv:7', '乱码', '2025-03-05', '时间无法识别：25:61'],
      ['csv:8', '远古', '0000-03-05', '日期需在 1583 到 9999 年之间：0000-03-05'],
    ]);
    expect(items.slice(0, 4).map((i) => i.create)).toEqual([
      { date: '2025-03-05', content: '开会', time: '09:30', priority: 'high', recurrence: 'weekly' },
      { date: TODAY, content: '晨跑', time: '07:05', priority: 'high', recurrence: 'daily' },
      { date: TODAY, content: '交作业', time: '23:59', priority: '', recurrence: '' },
      { date: '2025-03-05', content: '买菜, 做饭', time: '', priority: 'medium', recurrence: 'yearly' },
    ]);
    expect(items.every((i) => i.entity === 'task' && i.record === null)).toBe(true);
  });

  it('a stray quote spoils its own row only: "引号未闭合", and the rows after it are read', () => {
    const items = csvItems('标题,日期\n说"明,2025-01-02\n坏,2025-02-30\n好,2025-01-03');
    expect(lines({ source: 'csv', items, tooMany: false })).toEqual([
      ['csv:1', '说"明', '2025-01-02', '引号未闭合'],
      ['csv:2', '坏', '日期异常', '日期无法识别：2025-02-30'],
      ['csv:3', '好', '2025-01-03', null],
    ]);
    expect(items[0].create?.content).toBe('说"明');
  });

  it('takes the leftmost matching header and leaves missing columns empty', () => {
    const [item] = csvItems('Title,标题,Date\n左,右,2025-01-02\n');
    expect(item.label).toBe('左');
    expect(item.create).toEqual({ date: '2025-01-02', content: '左', time: '', priority: '', recurrence: '' });
  });

  it('reads a short row as empty cells and counts only rows the tokenizer kept', () => {
    const items = csvItems('优先级,任务名,计划日期\n\n低\n\n高,A');
    expect(items.map((i) => [i.key, i.create])).toEqual([
      ['csv:2', { date: TODAY, content: 'A', time: '', priority: 'high', recurrence: '' }],
    ]);
  });

  it.each([
    ['2,000 rows are allowed', 2000, false],
    ['2,001 rows are too many, errors included', 2001, true],
  ])('%s', (_, count, tooMany) => {
    const rows = Array.from({ length: count }, (__, i) => `任务${i},${i % 3 ? '2025-01-01' : '坏日期'}`);
    const preview = parseTaskCsv(['标题,日期', ...rows].join('\n'), NOW);
    expect(preview.items).toHaveLength(count);
    expect(preview.tooMany).toBe(tooMany);
  });
});

describe('round trip', () => {
  beforeEach(() => resetLocalDatabase());
  afterEach(() => resetLocalDatabase());

  it('a backup parses back into one valid line per live record', async () => {
    await seedDatabase({ withClassConfig: true });
    const backup = await buildBackup();
    const preview = parseImportText('\uFEFF' + backupText(backup), NOW);
    expect(preview.fatal).toBeUndefined();
    expect(preview.items.every((i) => i.error === undefined)).toBe(true);
    expect(preview.items.map((i) => i.key)).toEqual([
      'task:t1', 'task:t2', 'ann:a1', 'rem:r1', 'note:n1', 'note:n2', 'class:c1', 'class_config',
    ]);
    const records = [...backup.tasks, ...backup.anniversaries, ...backup.reminders, ...backup.notes, ...backup.class_schedules];
    preview.items.slice(0, -1).forEach((item, i) => {
      expect(item.record).toEqual({ ...records[i], sub_account_id: null });
    });
    expect(preview.items.at(-1)!.record).toEqual(backup.class_config);
  });

  it('an exported CSV cannot pass for a 滴答清单 file but its tasks read back by title', () => {
    const csv = tasksToCsv([testTask('1', { content: '含,逗号 "引号"', date: '2025-04-01', time: '08:00', priority: 'low' })]);
    // The export's header names "date" and "time" but no title column.
    expect(parseImportText(csv, NOW).fatal).toBe('找不到「标题」列——请确认是滴答清单的 CSV 导出');
    const renamed = csv.replace('content', 'title').replace('priority', 'Priority');
    const [item] = parseImportText(renamed, NOW).items;
    expect(item.create).toEqual({ date: '2025-04-01', content: '含,逗号 "引号"', time: '08:00', priority: 'low', recurrence: '' });
  });
});

describe('bad files', () => {
  beforeEach(() => resetLocalDatabase());
  afterEach(() => {
    removeFakeHost();
    return resetLocalDatabase();
  });

  const binary = () => {
    const bytes = new Uint8Array(4096);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + 7) % 256;
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 0);
    return new TextDecoder().decode(bytes);
  };
  const fiftyMegabytes = () => {
    const line = '这是一行没有任何意义的文字,没有标题列,1234567890\n';
    return line.repeat(Math.ceil((50 * 1024 * 1024) / (line.length * 3)));
  };

  it.each<[string, () => string, string]>([
    ['a binary file', binary, '找不到「标题」列——请确认是滴答清单的 CSV 导出'],
    ['a truncated JSON backup', () => '\uFEFF  {"tasks": [{"id": "t1", "date": "2025-', '不是有效的 JSON 文件'],
    ['a JSON list cut short', () => '[1, 2', '不是有效的 JSON 文件'],
    ['50 MB of text', fiftyMegabytes, '找不到「标题」列——请确认是滴答清单的 CSV 导出'],
    ['50 MB that opens like JSON', () => '{' + fiftyMegabytes(), '不是有效的 JSON 文件'],
  ])('%s gives a clear fatal message and writes nothing', async (_, make, fatal) => {
    const host = installFakeHost(() => '/never');
    let preview: ImportPreview | undefined;
    expect(() => {
      preview = parseImportText(make(), NOW);
    }).not.toThrow();
    expect(preview).toEqual({ source: looksLikeJson(make()) ? 'json' : 'csv', items: [], tooMany: false, fatal });
    expect(host.invoke).not.toHaveBeenCalled();
    const db = getDatabase();
    expect(await db.pending.count()).toBe(0);
    expect(await db.tasks.count()).toBe(0);
  }, 60_000);
});

describe('format choice', () => {
  it.each([
    ['{"tasks":[]}', true],
    ['\uFEFF \r\n\t[ ]', true],
    ['标题,日期', false],
  ])('looksLikeJson(%j) is %s', (text, isJson) => {
    expect(looksLikeJson(text)).toBe(isJson);
  });
});

describe('the days and times a backup holds', () => {
  // Each field as the stored record reads it: a value its kind's schema would store as none
  // (or as finished) is an error in the preview, never a record no screen can place.
  const day = (date: unknown) => json({ tasks: [testTask('t', { date: date as string })] });
  const time = (value: unknown) => json({ tasks: [testTask('t', { time: value as string })] });
  const target = (value: unknown) => json({ anniversaries: [testAnniversary('a', { target_date: value as string })] });
  const trigger = (value: unknown) => json({ reminders: [testReminder('r', { trigger_at: value as number })] });
  const period = (start: string, end: string) => json({ class_config: { term_start: '2025-02-17', term_weeks: 18, periods: [{ name: '第1节', start, end }] } });
  const term = (value: string) => json({ class_config: { term_start: value, term_weeks: 18, periods: [] } });
  const weeks = (value: unknown) => json({ class_config: { term_start: '2025-02-17', term_weeks: value, periods: [] } });
  it.each<[string, string, string | null]>([
    ['a task on a real day', day('2026-02-28'), null],
    ['a task on 29 February of a leap year', day('2028-02-29'), null],
    ['a task on 29 February of another year', day('2026-02-29'), '日期缺失或格式错误'],
    ['a task in month 13', day('2026-13-45'), '日期缺失或格式错误'],
    ['a task on day 0', day('2026-01-00'), '日期缺失或格式错误'],
    ['a task on 31 April', day('2026-04-31'), '日期缺失或格式错误'],
    ['a task dated without leading zeros', day('2026-3-1'), '日期缺失或格式错误'],
    ['a task dated as a number', day(20260301), '日期缺失或格式错误'],
    ['a task without a time', time(''), null],
    ['a task at 23:59', time('23:59'), null],
    ['a task at 24:00', time('24:00'), '时间格式错误'],
    ['a task at 09:60', time('09:60'), '时间格式错误'],
    ['a task at 9:30', time('9:30'), '时间格式错误'],
    ['a countdown to a real day', target('2026-12-20'), null],
    ['a countdown to 30 February', target('2026-02-30'), '目标日期缺失或格式错误'],
    ['a countdown to a day beyond the calendar\'s years', target('1200-01-01'), '目标日期缺失或格式错误'],
    ['a reminder at a real time', trigger(Date.UTC(2026, 11, 5, 1)), null],
    ['a reminder at 0', trigger(0), '触发时间缺失'],
    ['a reminder beyond the calendar\'s years', trigger(8.64e15), '触发时间无效'],
    ['a reminder before them', trigger(-1e12), '触发时间无效'],
    ['a reminder at a time that is a text', trigger('2026-12-05'), '触发时间缺失'],
    ['settings starting on a real day', term('2025-02-17'), null],
    ['settings starting on 2025-13-01', term('2025-13-01'), '学期起始日期格式错误'],
    ['settings with a period of real times', period('08:00', '08:45'), null],
    ['settings with a period ending at 25:00', period('08:00', '25:00'), '第 1 节的时间需为 HH:MM'],
    ['settings with a period ending before it starts', period('09:00', '08:45'), '第 1 节的开始时间需早于结束时间'],
    ['settings with a period without times', period('', ''), '第 1 节的时间需为 HH:MM'],
    ['settings without a number of weeks (an older backup)', weeks(undefined), '学期周数需为 1 到 60 之间的整数'],
    ['settings of 61 weeks', weeks(61), '学期周数需为 1 到 60 之间的整数'],
    ['settings of 60 weeks', weeks(60), null],
    ['a task on a real day beyond the calendar\'s years', day('1200-03-01'), '日期需在 1583 到 9999 年之间'],
  ])('%s', (_name, text, error) => {
    const [item] = parseBackupJson(text).items;
    expect(item.error ?? null).toBe(error);
    expect(item.record === null).toBe(error !== null);
  });
});

describe('rows of one record, and rows of a deleted one', () => {
  const taskOf = (draft: { content: string; date: string }) => testTask('csv-task', { content: draft.content, date: draft.date });
  const judged = (text: string) => checkImportRules(parseImportText(text), null, taskOf).items.map((i) => [i.key, i.error ?? null, i.record !== null]);

  it.each<[string, string, unknown[][]]>([
    [
      'a second row of one id is flagged with the row it repeats, under a key of its own',
      json({ tasks: [testTask('t1', { content: '甲' }), testTask('t2'), testTask('t1', { content: '乙' })] }),
      [
        ['task:t1', null, true],
        ['task:t2', null, true],
        ['task:t1#2', '与第 1 条「甲」是同一条记录（编号相同），不重复导入', false],
      ],
    ],
    [
      'a flagged row takes no id: the first row that can be imported is the one that is',
      json({ tasks: [testTask('t1', { content: '坏', created_at: 1.5 }), testTask('t1', { content: '好' }), testTask('t1', { content: '再一次' })] }),
      [
        ['task:t1', '时间数据无效（created_at 需为整数毫秒）', false],
        ['task:t1#1', null, true],
        ['task:t1#2', '与第 2 条「好」是同一条记录（编号相同），不重复导入', false],
      ],
    ],
    ['one id in two kinds is two records', json({ tasks: [testTask('x')], notes: [testNote('x')] }), [['task:x', null, true], ['note:x', null, true]]],
    [
      'a row carrying deleted_at is a deletion, not a record to bring in; null is no deletion',
      json({ tasks: [testTask('d1', { deleted_at: 1_700_000_000_000 }), testTask('d2', { deleted_at: 0 }), testTask('d3', { deleted_at: null })] }),
      [
        ['task:d1', '记录已删除，不导入', false],
        ['task:d2', '记录已删除，不导入', false],
        ['task:d3', null, true],
      ],
    ],
    [
      'a CSV row is judged as the task it becomes',
      ['标题,日期', `${'长'.repeat(90_000)},2026-12-01`, '短,2026-12-01'].join('\n'),
      [
        ['csv:1', '内容过长（超过 256 KB）', false],
        ['csv:2', null, false],
      ],
    ],
  ])('%s', (_name, text, expected) => {
    expect(judged(text)).toEqual(expected);
  });
});
