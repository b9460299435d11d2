import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../db/repository';
import { resetLocalDatabase } from '../db/testing';
import { backupText, buildBackup, exportBackupJson } from './backup';
import { exportFileName } from './fileName';
import { csvField, exportTasksCsv, tasksToCsv } from './taskCsv';
import { installFakeHost, removeFakeHost } from './testHost';
import { testTask } from '../testing/records';
import { seedDatabase } from './testing';

beforeEach(() => resetLocalDatabase());
afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
  return resetLocalDatabase();
});

describe('exportFileName', () => {
  it.each([
    ['json', new Date(2025, 2, 12, 9, 30), 'merivane-export-20250312-0930.json'],
    ['csv', new Date(2025, 11, 31, 23, 59, 59), 'merivane-export-20251231-2359.csv'],
    ['png', new Date(2024, 0, 1, 0, 5), 'merivane-export-20240101-0005.png'],
  ])('%s at %s', (ext, when, name) => {
    expect(exportFileName(ext, when)).toBe(name);
  });
});

describe('backup file', () => {
  it('holds the live records of every workspace under its keys in order, and no tombstones', async () => {
    await seedDatabase({ withClassConfig: true });
    const when = new Date(Date.UTC(2025, 2, 12, 1, 30, 5, 7));
    const backup = await buildBackup(when);
    expect(Object.keys(backup)).toEqual([
      'exported_at', 'tasks', 'anniversaries', 'reminders', 'notes', 'class_schedules',
      'class_config', 'sub_accounts', 'habits', 'focus_sessions',
    ]);
    expect(backup.exported_at).toBe('2025-03-12T01:30:05.007Z');
    const ids = (list: Array<{ id: string }>) => list.map((r) => r.id);
    expect(ids(backup.tasks)).toEqual(['t1', 't2']);
    expect(backup.tasks[1].sub_account_id).toBe('ws1');
    expect(ids(backup.anniversaries)).toEqual(['a1']);
    expect(ids(backup.reminders)).toEqual(['r1']);
    expect(ids(backup.notes)).toEqual(['n1', 'n2']);
    expect(ids(backup.class_schedules)).toEqual(['c1']);
    expect(ids(backup.sub_accounts)).toEqual(['ws1']);
    expect(ids(backup.habits)).toEqual(['h1']);
    expect(ids(backup.focus_sessions)).toEqual(['f1']);
    expect(backup.class_config?.term_start).toBe('2025-02-17');

    const text = backupText(backup);
    expect(text.startsWith('{\n  "exported_at": "2025-03-12T01:30:05.007Z",\n  "tasks": [\n    {\n')).toBe(true);
    expect(text).not.toContain('dead');
    expect(JSON.parse(text)).toEqual(backup);
  });

  it('has class_config null and empty lists for an empty database', async () => {
    const backup = await buildBackup();
    expect(backup.class_config).toBeNull();
    expect(backup.tasks).toEqual([]);
    expect(backupText(backup)).toContain('\n  "class_config": null,\n');
  });

  it('is saved as two-space JSON without byte-order mark under the export name', async () => {
    await seedDatabase({ withClassConfig: false });
    vi.useFakeTimers({ now: new Date(2025, 2, 12, 9, 30), toFake: ['Date'] });
    const host = installFakeHost((name) => `/home/u/${name}`);
    try {
      await expect(exportBackupJson()).resolves.toBe('saved');
    } finally {
      vi.useRealTimers();
    }
    expect(host.writes[0].path).toBe('/home/u/merivane-export-20250312-0930.json');
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(host.writes[0].bytes);
    expect(text.charCodeAt(0)).toBe(0x7b);
    expect(text).toBe(backupText(JSON.parse(text)));
  });

  it('fails without saving anything when a read fails', async () => {
    const host = installFakeHost(() => '/home/u/x');
    vi.spyOn(getRepository(), 'allNotes').mockRejectedValue(new Error('数据库不可用'));
    await expect(exportBackupJson()).rejects.toThrow('数据库不可用');
    vi.spyOn(getRepository(), 'allTasks').mockRejectedValue(new Error('数据库不可用'));
    await expect(exportTasksCsv()).rejects.toThrow('数据库不可用');
    expect(host.invoke).not.toHaveBeenCalled();
  });
});

describe('tasks CSV', () => {
  const HEADER = 'date,time,content,completed,priority,recurrence,subtasks,tags,sub_account_id';

  it('is the header alone, after a byte-order mark, for no tasks', () => {
    expect(tasksToCsv([])).toBe(`\uFEFF${HEADER}`);
  });

  it('writes one row per task, CR LF between rows and none after the last', () => {
    const csv = tasksToCsv([
      testTask('1', {
        date: '2025-03-12', time: '09:30', content: '开会', completed: true, priority: 'high',
        recurrence: 'every_n_days:3', sub_account_id: 'ws1',
        subtasks: [{ text: '带;分号', done: true }, { text: '第二', done: false }], tags: ['a;b', 'c'],
      }),
      testTask('2', { date: '2025-03-13', content: '买菜' }),
    ]);
    expect(csv).toBe(
      `\uFEFF${HEADER}\r\n` +
        '2025-03-12,09:30,开会,true,high,every_n_days:3,带；分号;第二,a;b;c,ws1\r\n' +
        '2025-03-13,,买菜,false,,,,,',
    );
  });

  it.each([
    ['a plain text stays bare', '开会', '开会'],
    ['a comma quotes the field', 'a,b', '"a,b"'],
    ['quotes are doubled', 'say "hi"', '"say ""hi"""'],
    ['an LF stays inside the quotes', 'line1\nline2', '"line1\nline2"'],
    ['a CR quotes the field', 'a\rb', '"a\rb"'],
    ['a semicolon needs no quotes', 'a;b', 'a;b'],
    ['absent is empty', undefined, ''],
    ['null is empty', null, ''],
    ['numbers and booleans become text', 42, '42'],
  ])('csvField: %s', (_, value, field) => {
    expect(csvField(value)).toBe(field);
  });

  it('keeps a quoted content with a line break inside its row', () => {
    const csv = tasksToCsv([testTask('1', { content: '第一行\r\n"第二行", 完' })]);
    expect(csv.split('\r\n')).toEqual([`\uFEFF${HEADER}`, '2025-03-10,,"第一行', '""第二行"", 完",false,,,,,']);
  });

  it('exports the live tasks in id order under the csv name', async () => {
    await seedDatabase({ withClassConfig: false });
    const host = installFakeHost((name) => `/tmp/${name}`);
    await expect(exportTasksCsv()).resolves.toBe('saved');
    expect(host.writes[0].path).toMatch(/^\/tmp\/merivane-export-\d{8}-\d{4}\.csv$/);
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(host.writes[0].bytes);
    expect(text.split('\r\n').map((row) => row.split(',')[2])).toEqual(['content', 't1', 't2']);
    expect(text.split('\r\n')[2].endsWith(',ws1')).toBe(true);
    expect(Array.from(host.writes[0].bytes.slice(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
  });
});
