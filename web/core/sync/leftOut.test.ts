import { describe, expect, it } from 'vitest';
import { testNote, testTask } from '../testing/records';
import { leftOutNotice, MAX_RECORD_BYTES } from './leftOut';
import type { MergeRecord } from './merge';

const record = (r: object) => r as unknown as MergeRecord;

describe('the banner text for a record the server left out', () => {
  it.each([
    ['a note too long', 'note', [testNote('n', { title: '读书笔记', content: '字'.repeat(MAX_RECORD_BYTES / 3 + 1) })], '笔记「读书笔记」内容过长（超过 256 KB），未能同步，仅保存在本设备'],
    ['a stamp the server cannot hold', 'task', [testTask('t', { content: '买菜', updated_at: 1.5 })], '任务「买菜」时间数据无效，未能同步，仅保存在本设备'],
    ['a refusal, with a long untitled name and more records', 'task', [testTask('a', { content: '  ' }), testTask('b')], '任务「(无标题)」未被服务器接受，未能同步，仅保存在本设备（另有 1 条记录同样未能同步）'],
    ['a long name', 'note', [testNote('n', { title: '一二三四五六七八九十一二三四五六七八九十一二' })], '笔记「一二三四五六七八九十一二三四五六七八九十…」未被服务器接受，未能同步，仅保存在本设备'],
  ] as const)('%s', (_case, entity, records, text) => {
    expect(leftOutNotice(entity, records.map(record))).toBe(text);
  });
});
