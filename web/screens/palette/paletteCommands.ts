// The palette's fixed command table, how a query picks from it, and the rows made of the
// server's search hits. Each row carries its own action; the palette closes after any of them.
import type { SearchResultSet } from '../../core/api/search';
import { formatYmd } from '../../core/domain/dates';
import type { CalView, UiState } from '../../core/stores/uiStore';
import type { IconName } from '../ui/Icon';

export interface PaletteCommand {
  id: string;
  label: string;
  icon: IconName;
  section: '操作' | '跳转';
  keywords: string;
  run: () => void;
}

export interface PaletteHit {
  kind: 'task' | 'ann' | 'rem';
  id: string;
  title: string;
  meta: string;
  run: () => void;
}

export interface PaletteContext {
  go: (path: string) => void;
  ui: Pick<UiState, 'setCmdTaskDate' | 'setCmdNewAnn' | 'setCalView' | 'openAI' | 'openHabit'> & { calView: () => CalView };
  modules: { showNotes: boolean; showTimetable: boolean; showHabits: boolean };
}

/** A view switch: back to the month from `view`, else to `view`. */
function toggled(current: CalView, view: CalView): CalView {
  return current === view ? 'month' : view;
}

/** The commands listed now: the nine always there, then the modules that are on. */
export function paletteCommands({ go, ui, modules }: PaletteContext): PaletteCommand[] {
  const onCalendar = (then: () => void) => () => {
    go('/');
    then();
  };
  const switchTo = (view: CalView) => onCalendar(() => ui.setCalView(toggled(ui.calView(), view)));
  const commands: PaletteCommand[] = [
    { id: 'new-task', label: '新建任务（今天）', icon: 'plus', section: '操作', keywords: '任务 新建 添加 today task', run: onCalendar(() => ui.setCmdTaskDate(formatYmd(new Date()))) },
    { id: 'new-ann', label: '新建倒数日', icon: 'sparkle', section: '操作', keywords: '倒数日 纪念日 新建 anniversary', run: onCalendar(() => ui.setCmdNewAnn(true)) },
    { id: 'toggle-week', label: '切换周视图 / 月视图', icon: 'calendarWeek', section: '操作', keywords: '周视图 月视图 week view 切换', run: switchTo('week') },
    { id: 'toggle-year', label: '切换年视图', icon: 'calendarYear', section: '操作', keywords: '年视图 year view 热力 切换', run: switchTo('year') },
    { id: 'toggle-quadrant', label: '切换四象限视图', icon: 'quadrant', section: '操作', keywords: '四象限 象限 矩阵 quadrant 艾森豪威尔 切换', run: switchTo('quadrant') },
    { id: 'open-ai', label: 'AI 助手', icon: 'sparkle', section: '操作', keywords: 'AI 助手 智能 批量建任务 周总结 assistant', run: onCalendar(() => ui.openAI()) },
    { id: 'go-cal', label: '跳转到日历', icon: 'calendar', section: '跳转', keywords: '日历 月历 首页 home calendar', run: () => go('/') },
    { id: 'go-ann', label: '跳转到倒数日', icon: 'list', section: '跳转', keywords: '倒数日 列表 anniversary list', run: () => go('/anniversaries') },
    { id: 'go-stats', label: '跳转到统计', icon: 'chart', section: '跳转', keywords: '统计 报表 热力图 stats chart', run: () => go('/stats') },
  ];
  if (modules.showNotes) {
    commands.push({ id: 'go-notes', label: '跳转到笔记', icon: 'note', section: '跳转', keywords: '笔记 note', run: () => go('/notes') });
  }
  if (modules.showTimetable) {
    commands.push({ id: 'go-schedule', label: '跳转到课程表', icon: 'grid', section: '跳转', keywords: '课程表 课表 schedule timetable', run: () => go('/schedule') });
  }
  if (modules.showHabits) {
    commands.push({ id: 'go-habits', label: '打开习惯打卡', icon: 'check', section: '跳转', keywords: '习惯 打卡 habit check', run: onCalendar(() => ui.openHabit()) });
  }
  return commands;
}

/** The field's text as the commands are matched against it: trimmed, lower-cased. */
export function normaliseQuery(text: string): string {
  return text.trim().toLowerCase();
}

/**
 * The commands whose label or keywords hold the normalised query as it stands (not split
 * into words), "操作" before "跳转", each in table order.
 */
export function matchCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const q = normaliseQuery(query);
  const matches = q === '' ? commands : commands.filter((c) => c.label.toLowerCase().includes(q) || c.keywords.toLowerCase().includes(q));
  return [...matches.filter((c) => c.section === '操作'), ...matches.filter((c) => c.section === '跳转')];
}

export const hitIcons: Readonly<Record<PaletteHit['kind'], IconName>> = { task: 'check', ann: 'sparkle', rem: 'bell' };

/** The first 4 tasks, 4 countdown days and 3 reminders of a search, each group in the server's order. */
export function paletteHits(result: SearchResultSet, ctx: Pick<PaletteContext, 'go' | 'ui'>): PaletteHit[] {
  return [
    ...result.tasks.slice(0, 4).map((t): PaletteHit => ({
      kind: 'task',
      id: t.id,
      title: t.content,
      meta: t.completed ? `${t.date} · 已完成` : t.date,
      run: () => {
        ctx.go('/');
        ctx.ui.setCmdTaskDate(t.date);
      },
    })),
    ...result.anniversaries.slice(0, 4).map((a): PaletteHit => ({
      kind: 'ann',
      id: a.id,
      title: a.title,
      meta: a.target_date,
      run: () => ctx.go('/anniversaries'),
    })),
    ...result.reminders.slice(0, 3).map((r): PaletteHit => ({
      kind: 'rem',
      id: r.id,
      title: r.content,
      meta: '提醒',
      run: () => ctx.go('/'),
    })),
  ];
}
