// The assistant: free text becomes proposed tasks that the user trims, re-dates and creates
// through the task store like tasks typed by hand; and a written summary of the week.
import { useState } from 'react';
import type { TaskPriority } from '../../core/db/types';
import { isValidYmd } from '../../core/domain/dates';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useTaskStore } from '../../core/stores/taskStore';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { limitedField } from '../../screens/ui/lengthLimit';
import { assistantErrorText } from './assistantErrorText';
import { requestAiParse, requestWeeklySummary, type AiTaskProposal } from './assistantApi';
import { ProposalRow } from './ProposalRow';
import { SummaryText } from './SummaryText';

export const AI_INPUT_MAX = 2000;

type Tab = 'parse' | 'weekly';

const TABS: ReadonlyArray<{ key: Tab; label: string }> = [
  { key: 'parse', label: '批量建任务' },
  { key: 'weekly', label: '每周总结' },
];

function quotaOf(reply: { quota_remaining?: number | null }): number | null {
  return typeof reply.quota_remaining === 'number' ? reply.quota_remaining : null;
}

export function AssistantDialog({ onClose }: { onClose: () => void }) {
  const [tab, setTab] = useState<Tab>('parse');
  const [input, setInput] = useState('');
  const [proposals, setProposals] = useState<AiTaskProposal[] | null>(null);
  const [excluded, setExcluded] = useState<ReadonlySet<number>>(new Set());
  const [dateEdits, setDateEdits] = useState<ReadonlyMap<number, string>>(new Map());
  const [summary, setSummary] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [created, setCreated] = useState<number | null>(null);
  const [quota, setQuota] = useState<number | null>(null);
  // The text asked about: what was typed into it while the tasks were made stays in it.
  const settleCreate = useTypedDuringSave(input);

  const list = proposals ?? [];
  const rowDate = (i: number) => dateEdits.get(i) ?? list[i].date;
  const selected = list.map((_, i) => i).filter((i) => !excluded.has(i));
  // A ticked row without a real day would be filed under no day of the calendar.
  const undated = new Set(selected.filter((i) => !isValidYmd(rowDate(i))));

  const parse = async () => {
    if (input.trim() === '' || busy) return;
    setBusy(true);
    setError('');
    setProposals(null);
    setCreated(null);
    try {
      const reply = await requestAiParse(input.trim());
      setProposals(reply.tasks);
      setExcluded(new Set());
      setDateEdits(new Map());
      setQuota(quotaOf(reply));
      if (reply.tasks.length === 0) setError('没有解析出任务，换个说法试试');
    } catch (e) {
      setError(assistantErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  const create = async () => {
    if (!proposals || busy || undated.size > 0) return;
    const items = selected.map((i) => ({ ...proposals[i], date: rowDate(i) }));
    if (items.length === 0) return;
    setBusy(true);
    setError('');
    try {
      await settleCreate(
        async () => {
          for (const p of items) {
            await useTaskStore.getState().createTask(p.date, p.content, {
              time: p.time ?? '',
              priority: (p.priority ?? '') as TaskPriority,
              tags: p.tags ?? [],
            });
          }
        },
        { untyped: () => setInput('') },
      );
      setCreated(items.length);
      setProposals(null);
    } catch {
      setError('创建失败，请重试');
    } finally {
      setBusy(false);
    }
  };

  const summarise = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    setSummary(null);
    try {
      const reply = await requestWeeklySummary();
      setSummary(typeof reply.summary === 'string' ? reply.summary : null);
      setQuota(quotaOf(reply));
    } catch (e) {
      setError(assistantErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  const toggle = (i: number, keep: boolean) =>
    setExcluded((prev) => {
      const next = new Set(prev);
      if (keep) next.delete(i);
      else next.add(i);
      return next;
    });

  const redate = (i: number, date: string) => setDateEdits((prev) => new Map(prev).set(i, date));

  return (
    <DialogFrame title="AI 助手" icon="sparkle" iconClass="text-amber-500" widthClass="max-w-md" onClose={onClose}>
      <div className="space-y-3 text-sm">
        <div className="flex gap-1 rounded-lg bg-slate-100 p-1" role="tablist">
          {TABS.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={tab === t.key}
              className={`flex-1 rounded-md py-1.5 text-sm transition-colors ${
                tab === t.key ? 'bg-white font-medium text-slate-800 shadow-sm' : 'text-slate-500 hover:text-slate-700'
              }`}
              onClick={() => {
                setTab(t.key);
                setError('');
              }}
            >
              {t.label}
            </button>
          ))}
        </div>

        {tab === 'parse' ? (
          <>
            <textarea
              className="input w-full resize-none"
              rows={3}
              placeholder="试试输入：明天下午3点开会，周五之前交报告"
              aria-label="AI 解析输入"
              {...limitedField(input, AI_INPUT_MAX, setInput)}
            />
            <button
              type="button"
              className="btn btn-primary w-full py-2"
              disabled={busy || input.trim() === ''}
              onClick={() => void parse()}
            >
              <Icon name="sparkle" size={16} />
              {busy ? '解析中…' : '解析任务'}
            </button>
            {created !== null ? (
              <p className="rounded-lg bg-brand-50 px-3 py-2 text-brand-700">已创建 {created} 个任务，可在日历中查看。</p>
            ) : null}
            {list.length > 0 ? (
              <>
                <p className="text-xs text-slate-500">
                  解析出 {list.length} 个任务（已选 {selected.length}），确认后创建：
                </p>
                <ul className="space-y-1.5">
                  {list.map((p, i) => (
                    <ProposalRow
                      key={i}
                      proposal={p}
                      date={rowDate(i)}
                      kept={!excluded.has(i)}
                      undated={undated.has(i)}
                      onKeep={(keep) => toggle(i, keep)}
                      onDate={(date) => redate(i, date)}
                    />
                  ))}
                </ul>
                <button
                  type="button"
                  className="btn btn-primary w-full py-2"
                  disabled={busy || selected.length === 0 || undated.size > 0}
                  onClick={() => void create()}
                >
                  创建 {selected.length} 个任务
                </button>
              </>
            ) : null}
          </>
        ) : (
          <>
            <p className="text-xs leading-5 text-slate-500">
              基于本周任务完成、习惯打卡与专注时长生成三段式总结（本周回顾 / 亮点与风险 / 下周建议）。
            </p>
            <button type="button" className="btn btn-primary w-full py-2" disabled={busy} onClick={() => void summarise()}>
              <Icon name="chart" size={16} />
              {busy ? '生成中…' : summary ? '重新生成' : '生成本周总结'}
            </button>
            {summary ? (
              <div className="max-h-72 overflow-y-auto rounded-lg border border-slate-200 bg-slate-50 p-3">
                <SummaryText text={summary} />
              </div>
            ) : null}
          </>
        )}

        {error ? (
          <p className="text-red-600" role="alert">
            {error}
          </p>
        ) : null}
        {quota !== null ? <p className="text-right text-xs text-slate-400">本月剩余 {quota} 次</p> : null}
      </div>
    </DialogFrame>
  );
}
