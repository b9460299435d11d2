// The account button of the wide header and its drop-down: the account centre, the password,
// the embedded settings section and logging out. The menu closes on a press outside it; the
// settings dialogs it holds are drawn into the page body, yet belong to it, so a press in one
// of them keeps the menu open.
import { useState } from 'react';
import { useUiStore } from '../../core/stores/uiStore';
import type { AccountMenuProps } from '../../screens/calendar/accountParts';
import { Icon, type IconName } from '../../screens/ui/Icon';
import { useOutsidePress } from '../../screens/ui/useOutsidePress';
import { SettingsMenu } from '../settings/SettingsMenu';

function MenuItem({ icon, label, danger, onClick }: { icon: IconName; label: string; danger?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      className={`flex w-full items-center gap-2.5 px-4 py-2.5 text-left text-sm max-sm:min-h-11 ${
        danger ? 'text-red-600 hover:bg-red-50' : 'text-slate-700 hover:bg-slate-50'
      }`}
      onClick={onClick}
    >
      <Icon name={icon} size={15} className="shrink-0" />
      {label}
    </button>
  );
}

export function AccountMenu({ username, onChangePassword, onLogout }: AccountMenuProps) {
  const [open, setOpen] = useState(false);
  const pressInside = useOutsidePress(open, () => setOpen(false));

  const act = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <div className="relative" data-account-menu="" onMouseDownCapture={pressInside}>
      <button
        type="button"
        className={`flex items-center gap-1.5 rounded-lg py-1 pr-1.5 pl-1 text-sm text-slate-700 hover:bg-slate-100 ${open ? 'bg-slate-100' : ''}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label="账户菜单"
        title={username || undefined}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-brand-50 text-brand-700">
          <Icon name="user" size={15} />
        </span>
        {username ? <span className="max-w-24 truncate max-2xl:hidden">{username}</span> : null}
        <Icon name="chevronDown" size={14} className="shrink-0 text-slate-400" />
      </button>
      {open ? (
        <div
          role="menu"
          aria-label="账户"
          className="fade-up absolute top-full right-0 z-40 mt-1 w-44 max-w-[calc(100vw-1rem)] overflow-hidden rounded-xl border border-slate-200/70 bg-white py-1 shadow-pop"
        >
          <MenuItem icon="card" label="账户设置" onClick={act(useUiStore.getState().openAccount)} />
          <MenuItem icon="lock" label="修改密码" onClick={act(onChangePassword)} />
          <SettingsMenu embedded />
          <div className="my-1 h-px bg-slate-100" role="separator" />
          <MenuItem icon="logout" label="退出" danger onClick={act(onLogout)} />
        </div>
      ) : null}
    </div>
  );
}
