// Development-only gallery of the shared controls (served by the Vite dev server at
// /screens/preview/index.html; the production build never includes it). The browser tests read
// computed styles from it in the light, dark and pinned looks.
import '../styles/index.css';
import { StrictMode, useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { RecurrenceRule, SubtaskItem, TaskPriority } from '../../core/db/types';
import { recurrenceLabel } from '../../core/domain/recurrence';
import { CustomRecurrencePicker } from '../editors/CustomRecurrencePicker';
import { SubtaskEditor } from '../editors/SubtaskEditor';
import { TagEditor } from '../editors/TagEditor';
import { FaultPreview } from './FaultPreview';
import { AddTodayButton, AgendaSection, agendaDayLabel, tintColor } from '../ui/agenda';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import { usePullToRefresh } from '../ui/gestures';
import { Icon } from '../ui/Icon';
import { iconNames } from '../ui/icons';
import { priorityDotClass, PrioritySelect } from '../ui/priority';
import { SegmentedControl } from '../ui/SegmentedControl';
import { Sheet } from '../ui/Sheet';
import { SwipeRow } from '../ui/SwipeRow';
import { useIsMobile } from '../ui/useIsMobile';
import { Backdrop } from '../ui/Backdrop';
import { OverlayLayer } from '../ui/OverlayLayer';

function usePinned(): [boolean, (v: boolean) => void] {
  const [pinned, setPinned] = useState(() => new URLSearchParams(location.search).get('pinned') === '1');
  useEffect(() => {
    document.body.classList.toggle('is-pinned', pinned);
  }, [pinned]);
  return [pinned, setPinned];
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="card p-4" data-preview-section={title}>
      <h2 className="mb-3 text-sm font-semibold text-slate-800">{title}</h2>
      {children}
    </section>
  );
}

/** A dialog that picks its form the way the page's dialogs do: sheet on mobile, card on desktop. */
function DemoDialog({ onClose }: { onClose: () => void }) {
  const mobile = useIsMobile();
  const body = <p className="text-sm text-slate-600">移动端为底部抽屉，桌面端为居中卡片。</p>;
  if (mobile) {
    return (
      <Sheet title="示例对话框" onClose={onClose}>
        {body}
      </Sheet>
    );
  }
  return (
    <OverlayLayer className="flex items-center justify-center p-3">
      <Backdrop onClick={onClose} />
      <div
        role="dialog"
        aria-label="示例对话框"
        data-preview-card=""
        className="dialog-in w-full max-w-md rounded-2xl border border-slate-200/60 bg-white p-5 shadow-pop"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="mb-2 text-base font-semibold text-slate-800">示例对话框</h2>
        {body}
      </div>
    </OverlayLayer>
  );
}

function PullDemo() {
  const scroll = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const indicator = useRef<HTMLDivElement>(null);
  const [count, setCount] = useState(0);
  useEffect(() => {
    const handle = usePullToRefresh(scroll.current!, {
      content: content.current!,
      indicator: indicator.current,
      onRefresh: () => new Promise((r) => setTimeout(() => r(setCount((c) => c + 1)), 600)),
    });
    return () => handle.destroy();
  }, []);
  return (
    <div ref={scroll} className="ptr-scroll relative h-40 overflow-y-auto rounded-xl border border-slate-200">
      <div ref={indicator} className="ptr-indicator">
        <span className="ptr-spinner">
          <Icon name="refresh" />
        </span>
      </div>
      <div ref={content} className="p-3 text-sm text-slate-600">
        下拉刷新（已刷新 {count} 次）
      </div>
    </div>
  );
}

function Preview() {
  const [pinned, setPinned] = usePinned();
  const mobile = useIsMobile();
  const [priority, setPriority] = useState<TaskPriority>('medium');
  const [view, setView] = useState('month');
  const [subtasks, setSubtasks] = useState<SubtaskItem[]>([
    { text: '准备材料', done: true },
    { text: '写提纲', done: false },
  ]);
  const [tags, setTags] = useState<string[]>(['工作']);
  const [rule, setRule] = useState<RecurrenceRule>('yearly_nth_week:5-2-7');
  const [confirm, setConfirm] = useState(false);
  const [sheet, setSheet] = useState(false);
  const [dialog, setDialog] = useState(false);
  const [answer, setAnswer] = useState('');
  const [swiped, setSwiped] = useState('');
  const today = new Date();

  return (
    <div className="min-h-full bg-canvas p-4 sm:p-6" data-preview-root="">
      <header className="mb-4 flex flex-wrap items-center gap-2">
        <h1 className="text-lg font-semibold text-slate-800">控件预览</h1>
        <span className="badge bg-slate-100 text-slate-600" data-testid="layout">
          {mobile ? '移动' : '桌面'}
        </span>
        <button type="button" className="btn btn-secondary px-3 py-2" onClick={() => setPinned(!pinned)} data-testid="toggle-pin">
          {pinned ? '取消钉选' : '钉选'}
        </button>
        <a className="link text-sm" href="#icons">
          图标
        </a>
      </header>

      <div className="grid gap-4 lg:grid-cols-2">
        <Section title="按钮与输入">
          <div className="flex flex-wrap items-center gap-2">
            <button type="button" className="btn btn-primary px-4 py-2" data-testid="btn-primary">
              主要
            </button>
            <button type="button" className="btn btn-secondary px-4 py-2" data-testid="btn-secondary">
              次要
            </button>
            <button type="button" className="btn btn-ghost px-4 py-2" data-testid="btn-ghost">
              幽灵
            </button>
            <button type="button" className="btn btn-danger px-4 py-2" data-testid="btn-danger">
              删除
            </button>
            <button type="button" className="btn btn-primary px-4 py-2" disabled data-testid="btn-disabled">
              禁用
            </button>
            <button type="button" className="btn-icon" aria-label="搜索" data-tip="搜索" data-testid="btn-icon">
              <Icon name="search" />
            </button>
            <button type="button" className="btn-icon" aria-label="钉选" data-active="true" data-testid="btn-icon-active">
              <Icon name="pin" />
            </button>
          </div>
          <input className="input mt-3" placeholder="输入框" data-testid="input" />
          <div className="mt-3 flex flex-wrap items-center gap-2">
            <span className="badge bg-brand-50 text-brand-700" data-testid="badge">
              徽标
            </span>
            <span className="badge bg-red-50 text-red-600">休</span>
            <span className="nums text-sm text-slate-800" data-testid="slate-800-text">
              0123456789
            </span>
          </div>
        </Section>

        <Section title="色板">
          <div className="grid grid-cols-5 gap-2 text-[11px] text-slate-500">
            {['canvas', 'brand-50', 'brand-500', 'brand-600', 'brand-700', 'slate-100', 'slate-200', 'slate-500', 'slate-800', 'slate-900', 'red-500', 'amber-500', 'emerald-600', 'sky-500', 'violet-500'].map((c) => (
              <div key={c} className="flex flex-col items-center gap-1">
                <div className="size-8 rounded-lg border border-slate-200" style={{ background: `var(--color-${c})` }} data-swatch={c} />
                {c}
              </div>
            ))}
          </div>
          <div className="mt-3 h-6 rounded-lg bg-slate-900/40" data-testid="slate-900-40" />
        </Section>

        <Section title="优先级与分段">
          <PrioritySelect value={priority} onChange={setPriority} />
          <div className="mt-2 flex items-center gap-2 text-xs text-slate-500">
            当前 <span className={`size-2 rounded-full ${priorityDotClass(priority)}`} /> {priority || '无'}
          </div>
          <SegmentedControl
            className="mt-3"
            value={view}
            onChange={setView}
            options={[
              { value: 'month', label: '月', icon: 'calendar' },
              { value: 'week', label: '周', icon: 'calendarWeek' },
              { value: 'year', label: '年', icon: 'calendarYear' },
              { value: 'quadrant', label: '象限', icon: 'quadrant' },
            ]}
          />
        </Section>

        <Section title="日程助手">
          <AgendaSection title="今日任务" count={2}>
            <div className="flex flex-col gap-2">
              {['完成周报', '健身 30 分钟'].map((t) => (
                <SwipeRow key={t} onComplete={() => setSwiped(`完成：${t}`)} onDelete={() => setSwiped(`删除：${t}`)}>
                  <div className="px-3 py-2.5 text-sm text-slate-700">{t}</div>
                </SwipeRow>
              ))}
            </div>
          </AgendaSection>
          <p className="text-xs text-slate-500" data-testid="swiped">
            {swiped || '左滑完成，右滑删除'}
          </p>
          <div className="mt-2 rounded-lg px-3 py-2 text-sm text-slate-700" style={{ background: tintColor('#8b5cf6', 0.08) }}>
            课程色块 · 今天 {agendaDayLabel(today, true)}
          </div>
          <div className="mt-3">
            <PullDemo />
          </div>
        </Section>

        <Section title="子任务与标签">
          <SubtaskEditor value={subtasks} onChange={setSubtasks} />
          <div className="mt-3">
            <TagEditor value={tags} onChange={setTags} allTasks={[{ tags: ['工作', '学习', '生活', '运动'] }]} />
          </div>
        </Section>

        <Section title="自定义重复">
          <p className="mb-2 text-xs text-slate-500">当前：{recurrenceLabel(rule) || '无'}</p>
          <CustomRecurrencePicker value={rule} onChange={setRule} onClose={() => undefined} />
        </Section>

        <Section title="对话框">
          <div className="flex flex-wrap gap-2">
            <button type="button" className="btn btn-secondary px-3 py-2" onClick={() => setConfirm(true)} data-testid="open-confirm">
              确认对话框
            </button>
            <button type="button" className="btn btn-secondary px-3 py-2" onClick={() => setSheet(true)} data-testid="open-sheet">
              底部抽屉
            </button>
            <button type="button" className="btn btn-secondary px-3 py-2" onClick={() => setDialog(true)} data-testid="open-dialog">
              自适应对话框
            </button>
          </div>
          <p className="mt-2 text-xs text-slate-500" data-testid="answer">
            {answer}
          </p>
        </Section>

        <Section title="月历标记">
          <div data-calendar-grid="" className="grid grid-cols-2 gap-2 text-xs" data-testid="grid">
            <div className="rounded-lg border border-slate-200 p-2">
              <div className="text-slate-500" data-testid="grid-label">
                初一
              </div>
              <div data-mobile-anniversary="" data-testid="grid-anniversary" className="text-rose-500">
                生日
              </div>
              <div data-task-summary="" className="truncate rounded bg-slate-100 px-1 text-slate-700 opacity-50" data-testid="grid-task-1">
                任务一
              </div>
              <div data-task-summary="" className="truncate rounded bg-slate-100 px-1 text-slate-700" data-testid="grid-task-2">
                任务二
              </div>
              <div data-task-more="" className="text-slate-400" data-testid="grid-more">
                +3
              </div>
            </div>
          </div>
        </Section>
      </div>

      <section id="icons" className="card mt-4 p-4">
        <h2 className="mb-3 text-sm font-semibold text-slate-800">图标（{iconNames.length}）</h2>
        <div className="grid grid-cols-4 gap-2 sm:grid-cols-8 lg:grid-cols-12">
          {iconNames.map((name) => (
            <div key={name} className="flex flex-col items-center gap-1 rounded-lg p-2 text-slate-600 hover:bg-slate-50" data-icon={name}>
              <Icon name={name} size={22} />
              <span className="text-[10px] text-slate-400">{name}</span>
            </div>
          ))}
        </div>
      </section>

      {mobile ? <AddTodayButton onClick={() => setSheet(true)} /> : null}

      <ConfirmDialog
        open={confirm}
        title="删除任务"
        message="删除后无法恢复，确定删除吗？"
        confirmText="删除"
        danger
        onConfirm={() => {
          setConfirm(false);
          setAnswer('已确认');
        }}
        onCancel={() => {
          setConfirm(false);
          setAnswer('已取消');
        }}
      />
      {sheet ? (
        <Sheet title="今日任务" onClose={() => setSheet(false)}>
          <p className="text-sm text-slate-600">底部抽屉的内容。</p>
        </Sheet>
      ) : null}
      {dialog ? <DemoDialog onClose={() => setDialog(false)} /> : null}
    </div>
  );
}

const fault = new URLSearchParams(location.search).get('fault');

createRoot(document.getElementById('root')!).render(
  <StrictMode>{fault ? <FaultPreview where={fault} page={<Preview />} /> : <Preview />}</StrictMode>,
);
