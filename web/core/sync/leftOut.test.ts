import { describe, expect, it } from 'vitest';
import type { EntityKind } from '../db/types';
import { testAnniversary, testNote, testTask } from '../testing/records';
import { MAX_RECORD_BYTES, MAX_RECORD_VALUES } from '../domain/recordRules';
import { leftOutNotice } from './leftOut';
import type { MergeRecord } from './merge';

const left = (entity: EntityKind, r: object, code?: string) => ({ entity, record: r as unknown as MergeRecord, code });
const own = new Set(['own-ws']);

describe('the banner text for the records a sync left out', () => {
  it.each([
    ['a note too long', [left('note', testNote('n', { title: '读书笔记', content: '字'.repeat(MAX_RECORD_BYTES / 3 + 1) }))], '笔记「读书笔记」内容过长（超过 256 KB），未能同步，仅保存在本设备'],
    ['a stamp the server cannot hold', [left('task', testTask('t', { content: '买菜', updated_at: 1.5 }))], '任务「买菜」时间数据无效，未能同步，仅保存在本设备'],
    ['a refusal, with a long untitled name and more records', [left('task', testTask('a', { content: '  ' })), left('task', testTask('b'))], '任务「(无标题)」未被服务器接受，未能同步，仅保存在本设备（另有 1 条记录同样未能同步）'],
    ['a long name', [left('note', testNote('n', { title: '一二三四五六七八九十一二三四五六七八九十一二' }))], '笔记「一二三四五六七八九十一二三四五六七八九十…」未被服务器接受，未能同步，仅保存在本设备'],
    [
      'records of several kinds, counted together after the first',
      [left('note', testNote('n', { title: '会议纪要', content: '字'.repeat(MAX_RECORD_BYTES / 3 + 1) })), left('task', testTask('t', { content: '买菜' })), left('note', testNote('m'))],
      '笔记「会议纪要」内容过长（超过 256 KB），未能同步，仅保存在本设备（另有 2 条记录同样未能同步）',
    ],
    ['a refusal in a workspace no longer shared', [left('task', testTask('t', { content: '家庭聚餐', sub_account_id: 'shared-ws' }))], '任务「家庭聚餐」所在的共享工作空间已不再共享给你，未能同步，将随该工作空间从本设备移除'],
    ['a countdown day of such a workspace', [left('anniversary', testAnniversary('d', { title: '纪念日', sub_account_id: 'shared-ws' }))], '纪念日「纪念日」所在的共享工作空间已不再共享给你，未能同步，将随该工作空间从本设备移除'],
    ['a refusal in an own workspace', [left('task', testTask('t', { content: '周报', sub_account_id: 'own-ws' }))], '任务「周报」未被服务器接受，未能同步，仅保存在本设备'],
    ['an id another account holds, as the server says', [left('task', testTask('t', { content: '往返甲' }), 'other_account')], '任务「往返甲」编号已被另一个账户的记录使用，未被服务器接受，仅保存在本设备'],
    ['a task of a workspace its owner deleted, as the server says', [left('task', testTask('t', { content: '家庭聚餐', sub_account_id: 'shared-ws' }), 'workspace_deleted')], '任务「家庭聚餐」所在的工作空间已被删除，未能同步，将随该工作空间从本设备移除'],
    ['a workspace refusal, as the server says', [left('task', testTask('t', { content: '家庭聚餐', sub_account_id: 'shared-ws' }), 'workspace')], '任务「家庭聚餐」所在的共享工作空间已不再共享给你，未能同步，将随该工作空间从本设备移除'],
    ['too large, as the server says', [left('note', testNote('n', { title: '长文' }), 'too_large')], '笔记「长文」内容过长（超过 256 KB），未能同步，仅保存在本设备'],
    ['over the size a proxy before the server takes', [left('note', testNote('n', { title: '长文' }), 'over_limit')], '笔记「长文」超过服务器或其前置代理的大小限制，未能同步，仅保存在本设备'],
    ['refused alone with a status', [{ ...left('task', testTask('t', { content: '周报' }), 'refused'), detail: '错误 422' }], '任务「周报」服务器拒绝了这条记录（错误 422），未能同步，仅保存在本设备'],
    ['refused alone by something in front of the server', [{ ...left('task', testTask('t', { content: '周报' }), 'front'), detail: '错误 403' }], '任务「周报」服务器前的代理或防火墙拒绝了这条记录（错误 403），未能同步，仅保存在本设备'],
    ['too many values, as the server says', [left('note', testNote('n', { title: '清单' }), 'too_many_values')], `笔记「清单」数据项过多（超过 ${MAX_RECORD_VALUES} 项），未能同步，仅保存在本设备`],
    ['nested too deep alone, as the rule book says', [{ ...left('note', testNote('n', { title: '清单' }), 'over_bound'), detail: '数据嵌套过深（超过 62 层）' }], '笔记「清单」数据嵌套过深（超过 62 层），未能同步，仅保存在本设备'],
  ] as const)('%s', (_case, records, text) => {
    expect(leftOutNotice(records, own)).toBe(text);
  });
});
