// The desktop keyboard launcher: one field that filters the command table at once and, after
// a pause in typing, also searches the server. Arrows, Enter or a click run a row, which then
// closes the palette. Everything here is dropped when it closes.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { useShallow } from 'zustand/react/shallow';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useUiStore } from '../../core/stores/uiStore';
import { useSearch } from '../search/useSearch';
import { useEscapeLayer } from '../ui/escapeLayers';
import { Icon, type IconName } from '../ui/Icon';
import { hitIcons, matchCommands, normaliseQuery, paletteCommands, paletteHits, type PaletteContext } from './paletteCommands';
import { isComposingKey } from '../ui/enterKey';
import { limitedField } from '../ui/lengthLimit';
import { Backdrop } from '../ui/Backdrop';
import { OverlayLayer } from '../ui/OverlayLayer';

export const paletteMaxLength = 100;

interface Row {
  key: string;
  icon: IconName;
  label: string;
  meta?: string;
  run: () => void;
}

function Kbd({ children }: { children: ReactNode }) {
  return (
    <kbd className="rounded border border-slate-200 bg-slate-50 px-1.5 py-0.5 font-sans text-[11px] leading-none text-slate-500">
      {children}
    </kbd>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <div className="flex items-center gap-1.5 px-3 pt-2 pb-1 text-xs font-medium text-slate-400">{children}</div>;
}

export function CommandPalette() {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const navigate = useNavigate();
  const listRef = useRef<HTMLDivElement>(null);
  const modules = useDisplaySettingsStore(
    useShallow((s) => ({ showNotes: s.showNotes, showTimetable: s.showTimetable, showHabits: s.showHabits })),
  );
  const closeCommand = useUiStore((s) => s.closeCommand);
  const search = useSearch(query);

  const ctx = useMemo<PaletteContext>(() => {
    const ui = useUiStore.getState();
    return {
      go: (path) => navigate(path),
      ui: { ...ui, calView: () => useUiStore.getState().calView },
      modules,
    };
  }, [navigate, modules]);
  const commands = useMemo(() => matchCommands(paletteCommands(ctx), query), [ctx, query]);
  const hits = normaliseQuery(query) === '' ? [] : paletteHits(search.result, ctx);

  const sections = (['操作', '跳转'] as const)
    .map((section) => ({ section, rows: commands.filter((c) => c.section === section) }))
    .filter((s) => s.rows.length > 0);
  const rows: Row[] = [
    ...sections.flatMap((s) => s.rows.map((c) => ({ key: c.id, icon: c.icon, label: c.label, run: c.run }))),
    ...hits.map((h) => ({ key: `${h.kind}:${h.id}`, icon: hitIcons[h.kind], label: h.title, meta: h.meta, run: h.run })),
  ];

  // The palette is the topmost layer: its Escape must not also close a panel beneath it.
  useEscapeLayer(closeCommand);

  useEffect(() => {
    listRef.current?.querySelector('[data-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const runRow = (row: Row | undefined) => {
    if (!row) return;
    row.run();
    closeCommand();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Keys of an input-method composition belong to the input method, the committing Enter too.
    if (isComposingKey(e)) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => Math.min(i + 1, Math.max(rows.length - 1, 0)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      runRow(rows[selected]);
    } else if (e.key === 'Escape') {
      // The palette's escape layer closes it; the key goes no further than that layer.
      e.preventDefault();
    }
  };

  let index = 0;
  const rowButton = (row: Row) => {
    const at = index++;
    const active = at === selected;
    return (
      <button
        key={row.key}
        type="button"
        role="option"
        aria-selected={active}
        data-selected={active ? 'true' : 'false'}
        onMouseMove={() => (active ? undefined : setSelected(at))}
        onClick={() => runRow(row)}
        className={`flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm ${
          active ? 'bg-brand-50 text-brand-700' : 'text-slate-700 hover:bg-slate-50'
        }`}
      >
        <Icon name={row.icon} size={16} className={`shrink-0 ${active ? 'text-brand-600' : 'text-slate-400'}`} />
        <span className="min-w-0 flex-1 truncate">{row.label}</span>
        {row.meta ? <span className="shrink-0 text-xs text-slate-400 nums">{row.meta}</span> : null}
      </button>
    );
  };

  const nothing = rows.length === 0 && !search.loading;

  return (
    <OverlayLayer className="flex justify-center px-3 pt-[12vh]" data-command-palette="">
      <Backdrop data-palette-backdrop="" onClick={closeCommand} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="命令面板"
        className="dialog-in relative flex h-fit max-h-[70vh] w-full max-w-xl flex-col overflow-hidden rounded-2xl bg-white shadow-pop"
      >
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-100 px-3">
          <Icon name="search" size={18} className="shrink-0 text-slate-400" />
          <input
            autoFocus
            type="text"
            aria-label="命令或关键词"
            placeholder="输入命令或关键词…（新建 / 跳转 / 搜索）"
            {...limitedField(query, paletteMaxLength, (text) => {
              setQuery(text);
              setSelected(0);
            })}
            onKeyDown={onKeyDown}
            className="min-w-0 flex-1 bg-transparent py-3.5 text-sm text-slate-800 outline-none placeholder:text-slate-400"
          />
          <Kbd>Esc</Kbd>
        </div>
        <div ref={listRef} role="listbox" aria-label="命令" className="min-h-0 flex-1 overflow-y-auto p-1.5">
          {sections.map((s) => (
            <div key={s.section} role="group" aria-label={s.section}>
              <Heading>{s.section}</Heading>
              {s.rows.map((c) => rowButton({ key: c.id, icon: c.icon, label: c.label, run: c.run }))}
            </div>
          ))}
          {hits.length > 0 ? (
            <div role="group" aria-label="搜索结果">
              <Heading>
                搜索结果
                {search.loading ? (
                  <>
                    <span className="size-3 animate-spin rounded-full border-2 border-slate-300 border-t-brand-500" aria-hidden="true" />
                    搜索中
                  </>
                ) : null}
              </Heading>
              {hits.map((h) => rowButton({ key: `${h.kind}:${h.id}`, icon: hitIcons[h.kind], label: h.title, meta: h.meta, run: h.run }))}
            </div>
          ) : null}
          {nothing ? (
            <p className="px-3 py-6 text-center text-sm text-slate-400">没有匹配「{query.trim()}」的命令或结果</p>
          ) : null}
          {search.error ? (
            <p className="flex items-center gap-1.5 px-3 py-2 text-sm text-red-600" role="alert">
              <Icon name="alert" size={15} className="shrink-0" />
              {search.error}
            </p>
          ) : null}
        </div>
        <div className="flex shrink-0 items-center gap-3 border-t border-slate-100 px-3 py-2 text-xs text-slate-400">
          <span className="flex items-center gap-1">
            <Kbd>↑</Kbd>
            <Kbd>↓</Kbd>
            选择
          </span>
          <span className="flex items-center gap-1">
            <Kbd>Enter</Kbd>
            确认
          </span>
          <span className="ml-auto flex items-center gap-1">
            <Kbd>⌘K</Kbd>
            关闭
          </span>
        </div>
      </div>
    </OverlayLayer>
  );
}
