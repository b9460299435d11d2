// One topic of study becomes six low-priority review tasks, made through the task store like
// tasks typed by hand, so they show in the calendar at once and sync like any other.
import { useMemo, useState } from 'react';
import { errorMessage } from '../../core/api/client';
import { formatYmd } from '../../core/domain/dates';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useTaskStore } from '../../core/stores/taskStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { limitedField } from '../../screens/ui/lengthLimit';
import { reviewContent, reviewPlan } from './reviewPlan';

export const REVIEW_TOPIC_MAX = 50;

export function ReviewPlanDialog({ onClose }: { onClose: () => void }) {
  const [topic, setTopic] = useState('');
  const [firstDay, setFirstDay] = useState(() => formatYmd(new Date()));
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const plan = useMemo(() => reviewPlan(firstDay), [firstDay]);
  const name = topic.trim();
  // Typed into while the plan was made, the dialog stays open with what was typed.
  const settleCreate = useTypedDuringSave({ topic, firstDay });

  const create = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await settleCreate(
        async () => {
          for (const row of plan) {
            await useTaskStore.getState().createTask(row.date, reviewContent(row.round, name), { priority: 'low' });
          }
        },
        { untyped: onClose },
      );
      setConfirming(false);
    } catch (e) {
      setError(errorMessage(e));
      setConfirming(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame title="复习计划" icon="book" iconClass="text-brand-600" widthClass="max-w-md" onClose={onClose}>
      <div className="space-y-3 text-sm">
        <p className="text-xs leading-5 text-slate-500">
          按遗忘曲线在 1/2/4/7/15/30 天后各安排一轮复习，共生成 6 条低优先级任务，多端同步可见。
        </p>
        <label className="block">
          <span className="text-xs font-medium text-slate-600">知识点名称</span>
          <input
            className="input mt-1 w-full"
            placeholder="如：考研英语单词 · List 1"
            {...limitedField(topic, REVIEW_TOPIC_MAX, setTopic)}
          />
        </label>
        <label className="block">
          <span className="text-xs font-medium text-slate-600">首次学习日期</span>
          <input type="date" className="input mt-1 w-full" value={firstDay} onChange={(e) => setFirstDay(e.target.value)} />
        </label>
        <div>
          <h3 className="text-xs font-medium text-slate-600">将创建的任务</h3>
          <ul className="mt-1 divide-y divide-slate-100 rounded-lg border border-slate-200" data-review-plan="">
            {plan.map((row) => (
              <li key={row.round} className="flex items-center justify-between px-3 py-1.5">
                <span className="text-slate-700">
                  第 {row.round} 轮 <span className="text-xs text-slate-400">（+{row.offset} 天）</span>
                </span>
                <span className="nums text-slate-600">{row.date}</span>
              </li>
            ))}
          </ul>
        </div>
        {error ? <p className="text-xs text-red-600">{error}</p> : null}
        <button
          type="button"
          className="btn btn-primary w-full py-2"
          disabled={name === ''}
          onClick={() => setConfirming(true)}
        >
          <Icon name="plus" size={16} />
          生成 6 条复习任务
        </button>
        <p className="text-xs leading-5 text-slate-400">任务内容带「【复习·」前缀，可在全局搜索中一次搜出整组，便于手动清理。</p>
      </div>
      <ConfirmDialog
        open={confirming}
        title="确认生成复习计划"
        message={`将为「${name}」创建 6 条任务（${plan[0].date} 起，最晚 ${plan[plan.length - 1].date}）。确定创建？`}
        confirmText="创建"
        busy={busy}
        onConfirm={() => void create()}
        onCancel={() => setConfirming(false)}
      />
    </DialogFrame>
  );
}
