import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getRepository } from '../../core/db/repository';
import { resetLocalDatabase } from '../../core/db/testing';
import type { TaskRecord } from '../../core/db/types';
import { formatYmd } from '../../core/domain/dates';
import { installFakeHost, removeFakeHost } from '../../core/files/testHost';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { useSyncStore } from '../../core/stores/syncStore';
import { useTaskStore } from '../../core/stores/taskStore';
import { useWorkspaceStore } from '../../core/stores/workspaceStore';
import { emptyLists, type SyncLists } from '../../core/sync/protocol';
import { markHydrated, resetEngineForTests } from '../../core/sync/engine';
import { derivedId } from '../../core/platform/ids';
import { testClassConfig, testNote, testTask } from '../../core/testing/records';
import { resetAccountState, serveApi, signIn } from '../testing';
import { ImportDialog } from './ImportDialog';
import { NOT_SYNCED_YET } from './importRun';

const originalSync = useSyncStore.getState().sync;
// The machine may be busy: waits are for a state, with room to reach it.
const LONG = { timeout: 10_000 };

beforeEach(async () => {
  await resetLocalDatabase();
  resetEngineForTests();
  useTaskStore.getState().reset();
  useWorkspaceStore.getState().reset();
  // The account the test records name as their owner: a backup of this account's own.
  signIn('u1');
  markHydrated('u1');
  serveApi((req) => {
    if (req.url === '/sync/push') return { status: 200, data: { data: req.body as SyncLists } };
    if (req.url === '/sync/pull') return { status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } };
    if (req.url === '/class-config') return { status: 200, data: { data: { class_config: req.body } } };
    return { status: 404, data: { message: '没有这个接口' } };
  });
});

const { enqueueMany: originalEnqueueMany, enqueueEntity: originalEnqueueEntity } = useSyncStore.getState();

afterEach(() => {
  useSyncStore.setState({ sync: originalSync, enqueueMany: originalEnqueueMany, enqueueEntity: originalEnqueueEntity });
  resetEngineForTests();
  resetAccountState();
  removeFakeHost();
});

const fileInput = () => screen.getByLabelText<HTMLInputElement>('导入文件');
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const rowOf = (key: string) => document.querySelector<HTMLElement>(`[data-import-row="${key}"]`)!;
const counts = () => document.querySelector('[data-import-counts]')?.textContent;

function choose(text: string, name = 'data.json') {
  fireEvent.change(fileInput(), { target: { files: [new File([text], name)] } });
}

function openDialog() {
  return render(<ImportDialog onClose={() => {}} />);
}

async function confirmImport() {
  // A backup's button waits for the ids this device holds.
  await waitFor(() => expect(button(/^导入 \d+ 条$/).hasAttribute('disabled')).toBe(false), LONG);
  fireEvent.click(button(/^导入 \d+ 条$/));
  fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '确认导入' }));
  await screen.findByText(/^导入完成/, undefined, LONG);
}

const backup = (value: Record<string, unknown>) => JSON.stringify(value);

/** The store refuses to write the record `id`, alone or in a batch, as a failed write would. */
function refuseRecord(id: string) {
  const refused = (record: { id?: unknown }) => record.id === id;
  useSyncStore.setState({
    enqueueMany: (kind, rows) =>
      rows.some((row) => refused(row.record)) ? Promise.reject(new Error('写入失败')) : originalEnqueueMany(kind, rows),
    enqueueEntity: (kind, record) => (refused(record) ? Promise.reject(new Error('写入失败')) : originalEnqueueEntity(kind, record)),
  });
}
const csv = (rows: string[]) => ['标题,日期', ...rows].join('\n');

describe('choosing a file', () => {
  it('asks a logged-out user to log in and offers nothing to choose', () => {
    resetAccountState();
    openDialog();
    expect(screen.getByText('数据导入需要登录后才能写入账户，请先登录再试。')).toBeTruthy();
    expect(screen.queryByLabelText('导入文件')).toBeNull();
  });

  it.each([
    ['an empty file', '', 'CSV 里没有可识别的数据行'],
    ['broken JSON', '{"tasks": [', '不是有效的 JSON 文件'],
  ])('%s after a good one drops the list and shows its message', async (_, text, message) => {
    openDialog();
    choose(csv(['买菜,2025-03-01']), 'good.csv');
    await screen.findByText('共 1 条 · 已选 1 条', undefined, LONG);
    choose(text, 'bad.txt');
    await screen.findByText(message, undefined, LONG);
    expect(counts()).toBeUndefined();
    expect(button(/已选择：good\.csv/)).toBeTruthy();
  });

  it('a backup section that is not a list: "读取文件失败", the earlier preview stays', async () => {
    openDialog();
    choose(csv(['买菜,2025-03-01']), 'good.csv');
    await screen.findByText('共 1 条 · 已选 1 条', undefined, LONG);
    choose(backup({ tasks: 5 }), 'odd.json');
    await screen.findByText('读取文件失败', undefined, LONG);
    expect(counts()).toBe('共 1 条 · 已选 1 条');
  });

  it('a file opening with "[" goes to the backup reader: nothing to import', async () => {
    openDialog();
    choose('  [{"id": "x"}]', 'list.csv');
    await screen.findByText('共 0 条 · 已选 0 条', undefined, LONG);
    expect(button('导入 0 条').hasAttribute('disabled')).toBe(true);
  });

  it.each([
    [2000, true],
    [2001, false],
  ])('%d rows: listed only up to the limit', async (count, listed) => {
    openDialog();
    choose(csv(Array.from({ length: count }, (_, i) => `任务${i},2025-01-01`)), 'big.csv');
    if (listed) {
      await screen.findByText(`共 ${count} 条 · 已选 ${count} 条`, undefined, LONG);
      expect(document.querySelectorAll('[data-import-row]')).toHaveLength(count);
    } else {
      await screen.findByText('共 2001 条，超过单次 2000 条上限，请分批导出后再导入。', undefined, LONG);
      expect(document.querySelector('[data-import-row]')).toBeNull();
      expect(screen.queryByRole('button', { name: /^导入 / })).toBeNull();
    }
  }, 30_000);
});

describe('a backup', () => {
  async function seedLocal() {
    await getRepository().putTasks([
      testTask('t1', { content: '本地新版', updated_at: 900 }),
      testTask('t-dead', { deleted_at: 50, updated_at: 50 }),
    ]);
  }
  const file = backup({
    tasks: [
      testTask('t1', { content: '备份旧版', updated_at: 10 }),
      testTask('t-dead', { content: '复活', updated_at: 10, sub_account_id: 'w9' }),
      testTask('t-new', { content: '新任务', sub_account_id: 'w9' }),
      testTask('t-bad', { date: '' }),
    ],
    class_config: testClassConfig(),
  });

  it('marks the rows this device holds alive "已存在", unticked, and waits for them before importing', async () => {
    await seedLocal();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const repo = getRepository();
    const allTasks = repo.allTasks.bind(repo);
    const spy = vi.spyOn(repo, 'allTasks').mockImplementation(async () => {
      await held;
      return allTasks();
    });

    openDialog();
    choose(file);
    await screen.findByText('共 5 条 · 已选 4 条 · 异常 1 条', undefined, LONG);
    // Until the present ids are known, the import cannot start.
    expect(button('导入 4 条').hasAttribute('disabled')).toBe(true);

    await act(async () => release());
    await screen.findByText('共 5 条 · 已选 3 条 · 已存在跳过 1 条 · 异常 1 条', undefined, LONG);
    spy.mockRestore();
    expect(button('导入 3 条').hasAttribute('disabled')).toBe(false);
    expect(rowOf('task:t1').getAttribute('aria-pressed')).toBe('false');
    expect(within(rowOf('task:t1')).getByText('已存在').getAttribute('title')).toBe('本地已存在，将跳过');
    expect(within(rowOf('task:t-bad')).getByText('异常').getAttribute('title')).toBe('日期缺失或格式错误');
    // A tombstone is no live record: the deleted task comes back.
    expect(rowOf('task:t-dead').getAttribute('aria-pressed')).toBe('true');
  });

  it('"全选" ticks present rows too; the run passes them over and writes the rest through the stores', async () => {
    await seedLocal();
    await useWorkspaceStore.getState().setCurrent('w1');
    openDialog();
    choose(file);
    await screen.findByText('共 5 条 · 已选 3 条 · 已存在跳过 1 条 · 异常 1 条', undefined, LONG);
    fireEvent.click(button('全选'));
    expect(counts()).toBe('共 5 条 · 已选 4 条 · 已存在跳过 1 条 · 异常 1 条');
    await confirmImport();

    // The row with an error was never ticked: no failure.
    expect(screen.getByText('导入完成：成功 3 条')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '导出错误报告' })).toBeNull();
    const repo = getRepository();
    const tasks = new Map((await repo.allTasks()).map((t) => [t.id, t]));
    expect(tasks.get('t1')?.content).toBe('本地新版');
    // Backup records land in the main workspace whatever is selected.
    expect(tasks.get('t-dead')).toMatchObject({ content: '复活', sub_account_id: null });
    expect(tasks.get('t-new')).toMatchObject({ sub_account_id: null });
    expect(useClassConfigStore.getState().config?.term_start).toBe('2025-02-17');
    const shown = Object.values(useTaskStore.getState().tasksByDate).flat().map((t) => t.id).sort();
    expect(shown).toEqual(['t-dead', 't-new']);
    // Queued, and pushed by the run's closing sync.
    const pushed = (await repo.pendingRows()).map((r) => r.key);
    expect(pushed).toEqual([]);
  });

  it.each([
    ['three good ones go in one transaction', ['g1', 'g2', 'g3'], '导入完成：成功 3 条', 1],
    // The store refuses the row "bad" before any write, so it costs no transaction of its own.
    ['a bad one among them fails its batch: each row again alone, only the bad one named', ['g1', 'bad', 'g2'], '导入完成：成功 2 条，失败 1 条', 2],
  ])('backup tasks in a row: %s', async (_case, ids, done, transactions) => {
    const writes = vi.spyOn(getRepository(), 'saveEditGroups');
    refuseRecord('bad');
    const tasks = ids.map((id, i) => testTask(id, { content: `任务${i}` }));
    openDialog();
    choose(backup({ tasks }), 'tasks.json');
    await screen.findByText('共 3 条 · 已选 3 条', undefined, LONG);
    await confirmImport();
    expect(screen.getByText(done)).toBeTruthy();
    expect(writes).toHaveBeenCalledTimes(transactions);
    writes.mockRestore();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(ids.filter((id) => id !== 'bad'));
  });

  it('25 rows that fail: 20 lines and "…共 25 条" on screen, all 25 in the saved report', async () => {
    const tasks = Array.from({ length: 25 }, (_, i) => testTask(`x${i}`, { content: `写不进${i}` }));
    const failing = () => Promise.reject(new Error('DatabaseClosedError: Database has been closed'));
    useSyncStore.setState({ enqueueMany: failing, enqueueEntity: failing });
    openDialog();
    choose(backup({ tasks }), 'broken.json');
    await screen.findByText('共 25 条 · 已选 25 条', undefined, LONG);
    await confirmImport();

    expect(screen.getByText('导入完成：成功 0 条，失败 25 条')).toBeTruthy();
    const problems = within(screen.getByRole('list', { name: '导入问题' })).getAllByRole('listitem');
    expect(problems).toHaveLength(21);
    expect(problems[0].textContent).toMatch(/^写不进0（2025-03-10）：.+/);
    expect(problems[0].getAttribute('title')).toBe(problems[0].textContent);
    expect(problems[20].textContent).toBe('…共 25 条');

    // Saved through the desktop host's save dialog (after the run: its requests go the plain way).
    const host = installFakeHost(() => '/tmp/report.txt');
    fireEvent.click(button('导出错误报告'));
    await waitFor(() => expect(host.writes).toHaveLength(1), LONG);
    expect(host.dialogCalls).toEqual([expect.objectContaining({ options: expect.objectContaining({ defaultPath: 'calendar-import-errors.txt' }) })]);
    const report = new TextDecoder().decode(host.writes[0].bytes).split('\n');
    expect(report.slice(0, 4)).toEqual(['数据导入错误报告（broken.json）', expect.stringMatching(/^导入时间：/), '成功 0 条，失败 25 条', '']);
    expect(report.slice(4, -1)).toHaveLength(25);
    expect(report.at(-1)).toBe('');
  });
});

describe('the same backup imported twice', () => {
  const fileOf = (owner: string) =>
    backup({
      tasks: [testTask('a1', { user_id: owner, content: '往返甲', subtasks: [{ text: '子一', done: true }] }), testTask('a2', { user_id: owner, content: '往返乙' })],
      notes: [testNote('n1', { user_id: owner, title: '读书', content: '第一章' })],
    });
  const stored = async () => [...(await getRepository().allTasks()), ...(await getRepository().allNotes())];

  it.each([
    ["this account's own: under the file's ids", 'u1', (id: string) => Promise.resolve(id)],
    ["another account's: as this account's own, under ids made from the account and the file's", 'someone-else', (id: string, kind: string) => derivedId('import', 'u1', kind, id)],
    ["no one's: under the file's ids", '', (id: string) => Promise.resolve(id)],
  ])('%s; the second time adds nothing, also with every row ticked', async (_case, owner, idOf) => {
    const view = openDialog();
    choose(fileOf(owner), 'backup.json');
    await screen.findByText('共 3 条 · 已选 3 条', undefined, LONG);
    await confirmImport();
    expect(screen.getByText('导入完成：成功 3 条')).toBeTruthy();
    const first = await stored();
    const expected = await Promise.all([idOf('a1', 'task'), idOf('a2', 'task'), idOf('n1', 'note')]);
    expect(first.map((r) => r.id)).toEqual(expect.arrayContaining(expected));
    expect(first).toHaveLength(3);
    // Every field as in the file but the id and the owner.
    const task = first.find((r) => r.id === expected[0]) as TaskRecord;
    expect(task).toMatchObject({ user_id: 'u1', content: '往返甲', subtasks: [{ text: '子一', done: true }], created_at: 1000 });
    view.unmount();

    openDialog();
    choose(fileOf(owner), 'backup.json');
    await screen.findByText('共 3 条 · 已选 0 条 · 已存在跳过 3 条', undefined, LONG);
    fireEvent.click(button('全选'));
    await confirmImport();
    expect(screen.getByText('导入完成：成功 0 条')).toBeTruthy();
    expect(await stored()).toEqual(first);
    expect(await getRepository().pendingRows()).toEqual([]);
  });
});

describe("another account's records this device holds under their own ids", () => {
  it('are present: a shared workspace\'s records in a backup are not imported again', async () => {
    const owned = { user_id: 'owner', sub_account_id: 'ws-shared' };
    await getRepository().putRecords('task', [testTask('s1', { ...owned, content: '共享甲' }), testTask('s2', { ...owned, content: '共享乙' })]);
    openDialog();
    choose(backup({ tasks: [testTask('s1', { user_id: 'owner', content: '共享甲' }), testTask('s2', { user_id: 'owner', content: '共享乙' }), testTask('s3', { user_id: 'owner', content: '新的' })] }));
    await screen.findByText('共 3 条 · 已选 1 条 · 已存在跳过 2 条', undefined, LONG);
    await confirmImport();
    expect(screen.getByText('导入完成：成功 1 条')).toBeTruthy();
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual([await derivedId('import', 'u1', 'task', 's3'), 's1', 's2'].sort());
  });
});

describe('rows the server does not hold', () => {
  const file = backup({
    tasks: [testTask('kept', { content: '留下的任务' }), testTask('refused', { content: '被拒的任务' })],
  });

  it.each([
    ['an id another account holds', 'other_account', '导入完成：成功 1 条，失败 1 条', ['被拒的任务（2025-03-10）：编号已被另一个账户的记录使用，未被服务器接受，仅保存在本设备']],
    ['a workspace refusal', 'workspace', '导入完成：成功 1 条，失败 1 条', ['被拒的任务（2025-03-10）：该记录在服务器上属于他人的共享工作空间，未被服务器接受，仅保存在本设备']],
    ['a record too large', 'too_large', '导入完成：成功 1 条，失败 1 条', ['被拒的任务（2025-03-10）：内容过长（超过 256 KB），未能同步，仅保存在本设备']],
    ['no server reached', null, '导入完成：成功 0 条，失败 2 条', [`留下的任务（2025-03-10）：${NOT_SYNCED_YET}`, `被拒的任务（2025-03-10）：${NOT_SYNCED_YET}`]],
  ])('%s: counted out and named with why, on screen and in the report', async (_case, code, summary, lines) => {
    serveApi((req) => {
      if (req.url === '/sync/push') {
        if (code === null) return 'network';
        const lists = req.body as SyncLists;
        const tasks = lists.tasks.filter((t) => t.id !== 'refused');
        return { status: 200, data: { data: { ...lists, tasks, yours: {}, changed: {}, left_out: { tasks: { refused: code } } } } };
      }
      if (req.url === '/sync/pull') return { status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } };
      return { status: 404, data: { message: '没有这个接口' } };
    });
    openDialog();
    choose(file, 'refused.json');
    await screen.findByText('共 2 条 · 已选 2 条', undefined, LONG);
    await confirmImport();

    expect(screen.getByText(summary)).toBeTruthy();
    const problems = within(screen.getByRole('list', { name: '导入问题' })).getAllByRole('listitem');
    expect(problems.map((p) => p.textContent)).toEqual(lines);
    // Each row stays on this device whatever the server did.
    expect((await getRepository().allTasks()).map((t) => t.id).sort()).toEqual(['kept', 'refused']);

    const host = installFakeHost(() => '/tmp/report.txt');
    fireEvent.click(button('导出错误报告'));
    await waitFor(() => expect(host.writes).toHaveLength(1), LONG);
    const report = new TextDecoder().decode(host.writes[0].bytes).split('\n');
    expect(report.slice(2, -1)).toEqual([summary.replace('导入完成：', ''), '', ...lines]);
  });
});

describe('a write that fails on this device', () => {
  it("is named in Chinese, never with the storage library's English message", async () => {
    const failing = () => Promise.reject(new Error('DatabaseClosedError: Database has been closed'));
    useSyncStore.setState({ enqueueMany: failing, enqueueEntity: failing });
    openDialog();
    choose(backup({ tasks: [testTask('w1', { content: '写不进去' })] }));
    await screen.findByText('共 1 条 · 已选 1 条', undefined, LONG);
    await confirmImport();
    const problems = within(screen.getByRole('list', { name: '导入问题' })).getAllByRole('listitem');
    expect(problems.map((p) => p.textContent)).toEqual(['写不进去（2025-03-10）：未能保存到本设备，请重试']);
  });
});

describe("a file of no one's records whose ids another account holds", () => {
  it('stores them once more under ids of this account, pushes them again and counts them; the device holds each once', async () => {
    const taken = new Set(['x1', 'x2']);
    serveApi((req) => {
      if (req.url === '/sync/push') {
        const lists = req.body as SyncLists;
        const left = lists.tasks.filter((t) => taken.has(t.id));
        const tasks = lists.tasks.filter((t) => !taken.has(t.id));
        return { status: 200, data: { data: { ...lists, tasks, yours: {}, changed: {}, left_out: { tasks: Object.fromEntries(left.map((t) => [t.id, 'other_account'])) } } } };
      }
      if (req.url === '/sync/pull') return { status: 200, data: { data: { ...emptyLists(), server_time: 5000 } } };
      return { status: 404, data: { message: '没有这个接口' } };
    });
    const file = backup({ tasks: [testTask('x1', { user_id: '', content: '无主甲' }), testTask('x2', { user_id: '', content: '无主乙' })] });
    const view = openDialog();
    choose(file);
    await screen.findByText('共 2 条 · 已选 2 条', undefined, LONG);
    await confirmImport();
    expect(screen.getByText('导入完成：成功 2 条')).toBeTruthy();
    const moved = await Promise.all(['x1', 'x2'].map((id) => derivedId('import', 'u1', 'task', id)));
    const live = (await getRepository().allTasks()).filter((t) => !t.deleted_at);
    expect(live.map((t) => [t.id, t.content, t.user_id]).sort()).toEqual([[moved[0], '无主甲', 'u1'], [moved[1], '无主乙', 'u1']].sort());
    expect(await getRepository().pendingRows()).toEqual([]);
    expect(useSyncStore.getState().syncReason).toBeNull();
    view.unmount();

    openDialog();
    choose(file);
    await screen.findByText('共 2 条 · 已选 0 条 · 已存在跳过 2 条', undefined, LONG);
  });
});

describe('a 滴答清单 CSV', () => {
  const file = csv(['说"明,2025-03-01', '坏日期,2025-02-30', '买菜,2025-03-01', '开会,2025-03-02']);

  it('leaves the stray-quote and bad-date rows out without counting them as failures', async () => {
    await useWorkspaceStore.getState().setCurrent('w1');
    let finishSync!: () => void;
    const closingSync = new Promise<void>((resolve) => (finishSync = resolve));
    useSyncStore.setState({ sync: () => closingSync });

    openDialog();
    choose(file, 'ticktick.csv');
    await screen.findByText('共 4 条 · 已选 2 条 · 异常 2 条', undefined, LONG);
    expect(within(rowOf('csv:1')).getByText('异常').getAttribute('title')).toBe('引号未闭合');
    expect(within(rowOf('csv:2')).getByText('异常').getAttribute('title')).toBe('日期无法识别：2025-02-30');

    fireEvent.click(button('导入 2 条'));
    const dialog = screen.getByRole('alertdialog');
    expect(within(dialog).getByText('将导入 2 条数据并立即同步到云端（多端可见）。此操作不可撤销，确认继续？')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '确认导入' }));
    // Both rows written, the closing sync still running: the busy button counts.
    await within(dialog).findByRole('button', { name: '处理中… 2/2' }, LONG);
    expect(within(dialog).getByRole('button', { name: '取消' }).hasAttribute('disabled')).toBe(true);
    await act(async () => finishSync());
    await screen.findByText('导入完成：成功 2 条', undefined, LONG);

    const tasks = (await getRepository().allTasks()) as TaskRecord[];
    // New tasks in the selected workspace, pushed before the closing sync.
    expect(tasks.map((t) => [t.content, t.date, t.sub_account_id]).sort()).toEqual([
      ['买菜', '2025-03-01', 'w1'],
      ['开会', '2025-03-02', 'w1'],
    ]);
    expect(await getRepository().pendingRows()).toHaveLength(0);
    expect(screen.queryByRole('list', { name: '导入问题' })).toBeNull();
    expect(screen.queryByRole('button', { name: '导出错误报告' })).toBeNull();
  });

  it('a bad row ticked by hand becomes a task dated today; "清空" unticks all; no problems, no report button', async () => {
    openDialog();
    choose(csv(['坏日期,2025-02-30']), 'one.csv');
    await screen.findByText('共 1 条 · 已选 0 条 · 异常 1 条', undefined, LONG);
    fireEvent.click(rowOf('csv:1'));
    fireEvent.click(button('清空'));
    expect(button('导入 0 条').hasAttribute('disabled')).toBe(true);
    fireEvent.click(rowOf('csv:1'));
    await confirmImport();
    expect(screen.getByText('导入完成：成功 1 条')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '导出错误报告' })).toBeNull();
    const [task] = await getRepository().allTasks();
    expect(task).toMatchObject({ content: '坏日期', date: formatYmd(new Date()), sub_account_id: null });
  });
});
