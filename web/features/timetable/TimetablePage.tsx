// "/schedule": the week's classes by weekday and period, the term's current week, and
// the place where classes are added, edited, replaced and deleted. Every class shows here
// whatever its week pattern; leaving a class out of the weeks it skips is the calendar's job.
// The class editor holds the version it opened: untouched, it shows the class as stored, and a
// save is an edit from that version (only the fields changed in it).
import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { errorMessage } from '../../core/api/errors';
import type { ClassRecord } from '../../core/db/types';
import { entryOf } from '../../core/domain/lookup';
import { teachingWeek, weekPatternLabels } from '../../core/domain/teachingWeek';
import { defaultTermWeeks, useClassConfigStore } from '../../core/stores/classConfigStore';
import { entrances } from '../../core/hooks/entrances';
import { useOpenedVersion } from '../../core/hooks/useOpenedVersion';
import { useTypedDuringSave } from '../../core/hooks/typedDuringSave';
import { useClassStore } from '../../core/stores/classStore';
import { inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { PageHeader } from '../../screens/ui/PageHeader';
import { WorkspaceSwitcher } from '../../account/workspaces/WorkspaceSwitcher';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { Icon } from '../../screens/ui/Icon';
import { ClassEditor } from './ClassEditor';
import { classToForm, classWeekdayLabels, findSlotClash, formToClassFields, newClassForm, type ClassForm } from './classForm';
import { PatternBadge } from './PatternBadge';
import { periodLabel, periodsInUse, type PeriodTemplate } from './periods';
import { TimetableConfigDialog } from './TimetableConfigDialog';
import { TimetableDayList } from './TimetableDayList';

/** Today's weekday, Monday 1 to Sunday 7. */
function todayWeekday(): number {
  const day = new Date().getDay();
  return day === 0 ? 7 : day;
}

const classForm = { draftOf: classToForm, empty: newClassForm([], ''), fieldsOf: formToClassFields };

export function TimetablePage() {
  const classes = useClassStore((s) => s.classes);
  const loaded = useClassStore((s) => s.loaded);
  const config = useClassConfigStore((s) => s.config);
  const currentId = useWorkspaceStore((s) => s.currentId);
  // The form open: a new class's, or, for a class that exists, the editor's draft below.
  const [opening, setForm] = useState<ClassForm | null>(null);
  const editor = useOpenedVersion(entrances.class, opening?.id, classForm);
  const form = opening?.id ? editor.draft : opening;
  const changeForm = (next: ClassForm) => (next.id ? editor.setDraft(next) : setForm(next));
  const settleCreate = useTypedDuringSave(form);
  /**
   * Writes the form and closes it. A new class typed into while it was made stays open on the
   * class made, with what was typed meanwhile as an edit of it; an editor closed meanwhile, and
   * another opened, stays as it is.
   */
  const writeForm = async (): Promise<void> => {
    const id = opening?.id;
    if (id) {
      await editor.saveToEnd();
      setForm((open) => (open?.id === id ? null : open));
    } else if (form) {
      await settleCreate(() => useClassStore.getState().create(formToClassFields(form)), {
        untyped: () => setForm(null),
        typed: (made, now) => {
          if (!now || now.id) return;
          editor.openWith(made.id, { ...now, id: made.id });
          setForm({ ...now, id: made.id });
        },
      });
    }
  };
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [clash, setClash] = useState<ClassRecord | null>(null);
  const [configOpen, setConfigOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [selectedDay, setSelectedDay] = useState(todayWeekday);

  useEffect(() => {
    useClassStore.getState().fetchAll().catch(() => undefined);
  }, []);

  const periods = periodsInUse(config?.periods);
  const termStart = config?.term_start ?? '';
  const termWeeks = config ? config.term_weeks : defaultTermWeeks;
  const week = teachingWeek(termStart, termWeeks);

  const openNew = () => {
    setError('');
    setForm(newClassForm(periods, currentId));
  };
  const openClass = (c: ClassRecord) => {
    setError('');
    setForm(classToForm(c));
  };

  const save = async () => {
    if (!form || form.name.trim() === '' || saving) return;
    const taken = findSlotClash(useClassStore.getState().classes, form);
    if (taken) {
      setClash(taken);
      return;
    }
    setSaving(true);
    setError('');
    try {
      await writeForm();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const replace = async () => {
    if (saving || !form || !clash) return;
    const replaced = clash;
    setClash(null);
    setSaving(true);
    setError('');
    try {
      await writeForm();
      await useClassStore.getState().remove(replaced.id);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const confirmDelete = async () => {
    if (!form?.id || saving) return;
    setSaving(true);
    setError('');
    try {
      await useClassStore.getState().remove(form.id);
      setForm(null);
      setConfirmingDelete(false);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="min-h-dvh bg-canvas" data-screen="schedule">
      <PageHeader
        title={
          <>
            <Icon name="grid" className="text-brand-600" />
            课程表
          </>
        }
        // The narrow header stays one line: the term line belongs to the wide heading row.
        actions={
          <>
            <button type="button" className="btn-icon" aria-label="课表设置" onClick={() => setConfigOpen(true)}>
              <Icon name="settings" />
            </button>
            <button type="button" className="btn btn-primary min-h-9 px-3" onClick={openNew}>
              <Icon name="plus" size={16} /> 添加
            </button>
          </>
        }
      />
      <div className="mx-auto max-w-6xl px-3 py-4 sm:px-4 lg:py-8">
        <div className="mb-6 hidden items-end justify-between gap-4 lg:flex">
          <div className="min-w-0">
            <h1 className="flex items-center gap-2 text-xl font-semibold text-slate-800">
              <Icon name="grid" className="text-brand-600" />
              课程表
            </h1>
            <div className="mt-1 text-sm text-slate-500" data-term-line="">
              <TermLine loaded={loaded} termStart={termStart} week={week} termWeeks={termWeeks} onSetUp={() => setConfigOpen(true)} />
            </div>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <WorkspaceSwitcher />
            <button type="button" className="btn btn-secondary min-h-9 px-3" onClick={() => setConfigOpen(true)}>
              <Icon name="settings" size={16} /> 课表设置
            </button>
            <Link to="/" className="btn btn-secondary min-h-9 px-3">
              <Icon name="arrowLeft" size={16} /> 返回日历
            </Link>
            <button type="button" className="btn btn-primary min-h-9 px-3" onClick={openNew}>
              <Icon name="plus" size={16} /> 添加课程
            </button>
          </div>
        </div>

        <TimetableDayList
          className="sm:hidden"
          periods={periods}
          classes={classes}
          currentSubId={currentId}
          selectedDay={selectedDay}
          onSelectDay={setSelectedDay}
          onEdit={openClass}
        />
        <WeekGrid className="hidden sm:block" periods={periods} classes={classes} currentSubId={currentId} onEdit={openClass} />
      </div>

      {form ? (
        <ClassEditor
          value={form}
          periods={periods}
          onChange={changeForm}
          onSave={() => void save()}
          onDelete={() => setConfirmingDelete(true)}
          onClose={() => {
            setForm(null);
            setError('');
          }}
          saving={saving}
          error={error || null}
        />
      ) : null}
      <ConfirmDialog
        open={confirmingDelete && form !== null}
        title="删除课程"
        message={`确定删除「${form?.name ?? ''}」？`}
        confirmText="删除"
        danger
        onConfirm={() => void confirmDelete()}
        onCancel={() => setConfirmingDelete(false)}
      />
      <ConfirmDialog
        open={clash !== null}
        title="该时段已有课程"
        message={clash ? clashMessage(clash) : ''}
        confirmText="覆盖原课"
        danger
        onConfirm={() => void replace()}
        onCancel={() => setClash(null)}
      />
      {configOpen ? <TimetableConfigDialog onClose={() => setConfigOpen(false)} /> : null}
    </div>
  );
}

function clashMessage(c: ClassRecord): string {
  const pattern = entryOf(weekPatternLabels, c.week_pattern) ?? weekPatternLabels.all;
  return `${classWeekdayLabels[c.weekday - 1] ?? ''} 第${c.period}节 已排「${c.name}」（${pattern}），覆盖将删除原课。是否继续？`;
}

interface TermLineProps {
  loaded: boolean;
  termStart: string;
  week: number | null;
  termWeeks: number;
  onSetUp: () => void;
}

export function TermLine({ loaded, termStart, week, termWeeks, onSetUp }: TermLineProps) {
  if (!loaded) return <span>加载中…</span>;
  if (!termStart) {
    return (
      <button type="button" className="text-brand-600 hover:underline" onClick={onSetUp}>
        未设置学期 → 去设置（单双周需先设学期起始日）
      </button>
    );
  }
  if (week !== null && week >= 1 && week <= termWeeks) {
    return (
      <span>
        当前第 <span className="font-semibold text-brand-600">{week}</span> 周 / 共 {termWeeks} 周
      </span>
    );
  }
  if (week !== null && week < 1) return <span className="text-amber-600">尚未开学</span>;
  return <span className="text-amber-600">学期已结束</span>;
}

interface WeekGridProps {
  className: string;
  periods: readonly PeriodTemplate[];
  classes: readonly ClassRecord[];
  currentSubId: string;
  onEdit: (c: ClassRecord) => void;
}

function WeekGrid({ className, periods, classes, currentSubId, onEdit }: WeekGridProps) {
  const shown = classes.filter((c) => inWorkspace(c, currentSubId));
  return (
    <div className={`card overflow-x-auto ${className}`} data-week-grid="">
      <table className="w-full min-w-[44rem] table-fixed border-collapse text-sm">
        <colgroup>
          <col className="w-24" />
          {classWeekdayLabels.map((label) => (
            <col key={label} />
          ))}
        </colgroup>
        <thead>
          <tr className="border-b border-slate-100 text-xs text-slate-500">
            <th />
            {classWeekdayLabels.map((label) => (
              <th key={label} className="py-2 font-medium">
                {label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {periods.map((p, i) => {
            const n = i + 1;
            return (
              <tr key={i} className="border-b border-slate-100 last:border-0" data-period-row={n}>
                <th className="px-2 py-2 text-left align-top font-normal">
                  <span className="block truncate text-xs font-medium text-slate-700">{periodLabel(p.name, n)}</span>
                  <span className="block text-[11px] whitespace-nowrap text-slate-400 nums">
                    {p.start}–{p.end}
                  </span>
                </th>
                {classWeekdayLabels.map((label, d) => (
                  <td key={label} className="p-1 align-top" data-cell={`${d + 1}-${n}`}>
                    <div className="space-y-1">
                      {shown
                        .filter((c) => c.period === n && c.weekday === d + 1)
                        .map((c) => (
                          <button
                            key={c.id}
                            type="button"
                            className="block w-full rounded-lg px-2 py-1 text-left text-white"
                            style={{ backgroundColor: c.color }}
                            data-class-entry={c.id}
                            onClick={() => onEdit(c)}
                          >
                            <span className="flex min-w-0 items-center gap-1">
                              <span className="truncate text-xs font-medium">{c.name}</span>
                              <PatternBadge pattern={c.week_pattern} />
                            </span>
                            <span className="block text-[11px] text-white/85">
                              {c.start_time}–{c.end_time}
                            </span>
                            {c.location ? <span className="block truncate text-[11px] text-white/85">{c.location}</span> : null}
                          </button>
                        ))}
                    </div>
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
