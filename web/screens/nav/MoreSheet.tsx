// The phone's "我的" sheet: the account, the modules that open as dialogs, statistics,
// password, the settings menu and logging out. The account screens it shows come from the
// page shell (screens never import them), so a sheet rendered on its own goes without them.
import { useState, type ComponentType } from 'react';
import { useNavigate } from 'react-router-dom';
import { logoutAndReset } from '../../core/session/logout';
import { useAuthStore } from '../../core/stores/authStore';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { useUiStore } from '../../core/stores/uiStore';
import type { AccountParts } from '../calendar/accountParts';
import { useEscapeLayer } from '../ui/escapeLayers';
import { Icon, type IconName } from '../ui/Icon';
import { Backdrop } from '../ui/Backdrop';
import { OverlayLayer } from '../ui/OverlayLayer';

export interface MoreSheetProps extends Pick<AccountParts, 'ChangePasswordDialog'> {
  onClose: () => void;
  SettingsMenu?: ComponentType<{ embedded: boolean }>;
}

interface SheetRow {
  label: string;
  icon: IconName;
  iconClass: string;
  run: () => void;
}

const GREY = 'text-slate-400';
const AMBER = 'text-amber-500';
const BRAND = 'text-brand-600';

function RowButton({ label, icon, iconClass, onClick, className = 'text-slate-700' }: {
  label: string;
  icon: IconName;
  iconClass: string;
  onClick: () => void;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={`flex min-h-11 w-full items-center gap-3 px-4 text-left text-sm hover:bg-slate-50 ${className}`}
      onClick={onClick}
    >
      <Icon name={icon} size={18} className={`shrink-0 ${iconClass}`} />
      {label}
    </button>
  );
}

export function MoreSheet({ onClose, ChangePasswordDialog, SettingsMenu }: MoreSheetProps) {
  const [passwordOpen, setPasswordOpen] = useState(false);
  const navigate = useNavigate();
  const username = useAuthStore((s) => s.username);
  const showReminder = useDisplaySettingsStore((s) => s.showReminder);
  const showHabits = useDisplaySettingsStore((s) => s.showHabits);
  const ui = useUiStore.getState();

  useEscapeLayer(onClose);

  const closeThen = (action: () => void) => () => {
    onClose();
    action();
  };
  const rows: SheetRow[] = [
    { label: '账户设置', icon: 'card', iconClass: GREY, run: closeThen(ui.openAccount) },
    ...(showReminder ? [{ label: '闹铃提醒', icon: 'bell' as const, iconClass: AMBER, run: closeThen(ui.openReminder) }] : []),
    ...(showHabits ? [{ label: '习惯打卡', icon: 'check' as const, iconClass: BRAND, run: closeThen(ui.openHabit) }] : []),
    { label: '统计', icon: 'chart', iconClass: GREY, run: closeThen(() => navigate('/stats')) },
    { label: '番茄钟', icon: 'timer', iconClass: BRAND, run: closeThen(ui.openPomodoro) },
    { label: 'AI 助手', icon: 'sparkle', iconClass: AMBER, run: closeThen(ui.openAI) },
    { label: '复习计划', icon: 'book', iconClass: GREY, run: closeThen(ui.openReview) },
    { label: '修改密码', icon: 'lock', iconClass: GREY, run: () => setPasswordOpen(true) },
  ];

  return (
    <OverlayLayer layer="sheet" className="flex flex-col justify-end lg:hidden" data-more-sheet="">
      <Backdrop data-sheet-backdrop="" onClick={onClose} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="我的"
        className="dialog-in relative flex max-h-[80dvh] w-full flex-col overflow-y-auto overscroll-contain rounded-t-2xl bg-white pb-[env(safe-area-inset-bottom)] shadow-pop"
      >
        <div className="flex shrink-0 justify-center pt-2 pb-1" aria-hidden="true">
          <div className="h-1.5 w-10 rounded-full bg-slate-300" />
        </div>
        <div className="flex shrink-0 items-center gap-3 px-4 pb-2">
          <span className="flex size-9 shrink-0 items-center justify-center rounded-full bg-brand-50 text-brand-600">
            <Icon name="user" size={18} />
          </span>
          <span className="min-w-0 flex-1 truncate text-base font-semibold text-slate-800" data-more-user="">
            {username || '未登录'}
          </span>
          <button type="button" className="btn-icon" aria-label="关闭" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="py-1">
          {rows.map((row) => (
            <RowButton key={row.label} label={row.label} icon={row.icon} iconClass={row.iconClass} onClick={row.run} />
          ))}
        </div>
        <div className="border-t border-slate-100 py-1">{SettingsMenu ? <SettingsMenu embedded /> : null}</div>
        <div className="border-t border-slate-100 py-1">
          <RowButton
            label="退出登录"
            icon="logout"
            iconClass="text-red-500"
            className="text-red-600"
            onClick={() => {
              logoutAndReset();
              onClose();
            }}
          />
        </div>
      </div>
      {passwordOpen && ChangePasswordDialog ? <ChangePasswordDialog onClose={() => setPasswordOpen(false)} /> : null}
    </OverlayLayer>
  );
}
