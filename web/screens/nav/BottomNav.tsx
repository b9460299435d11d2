// The phone's tab bar: the main pages as links and "我的", which opens the more sheet.
import { Link, useLocation } from 'react-router-dom';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { Icon, type IconName } from '../ui/Icon';

/** Whether a tab of `route` is the current page; without `end` its sub-paths count too. */
export function routeActive(path: string, route: string, end = false): boolean {
  const p = path.toLowerCase();
  const r = route.toLowerCase();
  if (p === r) return true;
  return !end && p.startsWith(`${r.replace(/\/$/, '')}/`);
}

function ItemBody({ label, icon, active }: { label: string; icon: IconName; active: boolean }) {
  return (
    <>
      <span
        className={`h-0.5 w-8 rounded-full transition-colors ${active ? 'bg-brand-500' : 'bg-transparent'}`}
        aria-hidden="true"
      />
      <Icon name={icon} size={22} strokeWidth={active ? 2 : 1.6} className="mt-1" />
      <span className="text-[11px] leading-4 font-medium">{label}</span>
    </>
  );
}

const itemClass = (active: boolean) =>
  `flex min-w-0 flex-1 flex-col items-center pb-1.5 transition-colors ${active ? 'text-brand-600' : 'text-slate-500'}`;

export interface BottomNavLinkProps {
  to: string;
  label: string;
  icon: IconName;
  end?: boolean;
}

export function BottomNavLink({ to, label, icon, end = false }: BottomNavLinkProps) {
  const active = routeActive(useLocation().pathname, to, end);
  return (
    <Link to={to} className={itemClass(active)} aria-current={active ? 'page' : undefined} data-active={active ? 'true' : 'false'}>
      <ItemBody label={label} icon={icon} active={active} />
    </Link>
  );
}

export interface BottomNavButtonProps {
  label: string;
  icon: IconName;
  onClick: () => void;
  active: boolean;
}

export function BottomNavButton({ label, icon, onClick, active }: BottomNavButtonProps) {
  return (
    <button type="button" className={itemClass(active)} aria-label={label} onClick={onClick} data-active={active ? 'true' : 'false'}>
      <ItemBody label={label} icon={icon} active={active} />
    </button>
  );
}

export interface BottomNavProps {
  onOpenMore: () => void;
  moreOpen: boolean;
}

/**
 * Stacked at 20: under every sheet, dialog and the almanac's backdrop (30), so none of them
 * loses its last row beneath the bar.
 */
export function BottomNav({ onOpenMore, moreOpen }: BottomNavProps) {
  const showNotes = useDisplaySettingsStore((s) => s.showNotes);
  const showTimetable = useDisplaySettingsStore((s) => s.showTimetable);
  return (
    <nav
      aria-label="主导航"
      className="fixed inset-x-0 bottom-0 z-20 border-t border-slate-200 bg-white/90 pb-[env(safe-area-inset-bottom)] backdrop-blur"
      data-bottom-nav=""
    >
      <div className="mx-auto flex h-14 max-w-md">
        <BottomNavLink to="/" label="日历" icon="calendar" end />
        <BottomNavLink to="/anniversaries" label="倒数日" icon="list" />
        {showNotes ? <BottomNavLink to="/notes" label="笔记" icon="note" /> : null}
        {showTimetable ? <BottomNavLink to="/schedule" label="课表" icon="grid" /> : null}
        <BottomNavButton label="我的" icon="user" onClick={onOpenMore} active={moreOpen} />
      </div>
    </nav>
  );
}
