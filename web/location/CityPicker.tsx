// Choosing the weather city by hand: a select-like trigger over a panel that walks the
// built-in table one level per page, from the whole country down to a leaf.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../screens/ui/Icon';
import { useIsMobile } from '../screens/ui/useIsMobile';
import type { CityNode } from './cityNode';
import { findCityChain } from './cityChain';
import { cityTable } from './cityTable';

export interface CityPick {
  /** The entry's own name, not a flattened one. */
  name: string;
  lng: number;
  lat: number;
  /** Names from the first-level entry down to the picked one. */
  path: string[];
}

export interface CityPickerProps {
  currentName?: string;
  onPick: (pick: CityPick) => void;
}

function currentNames(currentName: string | undefined): string[] {
  if (!currentName) return [];
  const found = findCityChain(currentName);
  return found ? found.chain.map((entry) => entry.n) : [currentName];
}

export function CityPicker({ currentName, onPick }: CityPickerProps) {
  const mobile = useIsMobile();
  const [open, setOpen] = useState(false);
  const [path, setPath] = useState<CityNode[]>([]);
  const root = useRef<HTMLDivElement>(null);

  // On wide windows the panel floats over other content, so a press elsewhere closes it.
  useEffect(() => {
    if (!open || mobile) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, mobile]);

  const names = currentNames(currentName);
  const highlighted = names[names.length - 1];
  const options = path.length ? (path[path.length - 1].d ?? []) : cityTable;

  const choose = (entry: CityNode) => {
    if (entry.d) {
      setPath([...path, entry]);
      return;
    }
    onPick({ name: entry.n, lng: entry.g[0], lat: entry.g[1], path: [...path.map((p) => p.n), entry.n] });
    setOpen(false);
    setPath([]);
  };

  const crumbClass = (current: boolean) =>
    `rounded px-1 py-0.5 hover:text-brand-600 ${current ? 'font-medium text-slate-800' : ''}`;

  return (
    <div ref={root} className="relative" data-city-picker="">
      <button
        type="button"
        className="input flex w-full items-center justify-between gap-2 text-left"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        data-city-trigger=""
      >
        {names.length ? (
          <span className="truncate text-slate-800">{names.join(' ')}</span>
        ) : (
          <span className="truncate text-slate-400">选择城市（省 → 市 → 区/县）</span>
        )}
        <Icon name="chevronDown" size={16} className={`shrink-0 text-slate-400 transition-transform ${open ? 'rotate-180' : ''}`} />
      </button>
      {open ? (
        <div
          className={
            mobile
              ? 'mt-2 rounded-xl border border-slate-200 bg-white p-2'
              : 'absolute top-full left-0 z-50 mt-1 max-h-[18rem] w-full min-w-[18rem] overflow-y-auto rounded-xl border border-slate-200 bg-white p-2 shadow-pop'
          }
          data-city-panel=""
        >
          <nav className="mb-2 flex flex-wrap items-center gap-0.5 text-xs text-slate-500" aria-label="所在层级">
            <button type="button" className={crumbClass(path.length === 0)} onClick={() => setPath([])}>
              全国
            </button>
            {path.map((entry, i) => (
              <span key={entry.n} className="flex items-center gap-0.5">
                <Icon name="chevronRight" size={12} />
                <button type="button" className={crumbClass(i === path.length - 1)} onClick={() => setPath(path.slice(0, i + 1))}>
                  {entry.n}
                </button>
              </span>
            ))}
          </nav>
          <div className={`grid gap-1 ${path.length ? 'grid-cols-3' : 'grid-cols-2'}`}>
            {options.map((entry) => {
              const on = entry.n === highlighted;
              return (
                <button
                  key={entry.n}
                  type="button"
                  title={entry.n}
                  className={`rounded-lg px-2 py-1.5 text-sm leading-snug break-words transition-colors max-sm:min-h-11 ${
                    on ? 'bg-brand-600 font-medium text-white' : 'text-slate-700 hover:bg-brand-50'
                  }`}
                  aria-pressed={on}
                  data-city-option=""
                  onClick={() => choose(entry)}
                >
                  {entry.n}
                </button>
              );
            })}
          </div>
        </div>
      ) : null}
    </div>
  );
}
