// "账户设置": the devices logged in, this device's name, the calendar feed link and the
// account's address. Mounted for the page's whole life and drawn only while open and logged in.
import type { ReactNode } from 'react';
import { useAuthStore } from '../../core/stores/authStore';
import { useUiStore } from '../../core/stores/uiStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { useEscapeLayer } from '../../screens/ui/escapeLayers';
import { Icon } from '../../screens/ui/Icon';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { FullScreenDialog } from '../frame/FullScreenDialog';
import { DeviceList } from './DeviceList';
import { useAccountCentre } from './useAccountCentre';
import { Backdrop } from '../../screens/ui/Backdrop';
import { OverlayLayer } from '../../screens/ui/OverlayLayer';

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section
      className="border-b border-slate-100 px-4 py-4 sm:rounded-xl sm:border sm:border-slate-200/70 sm:bg-white sm:p-4"
      aria-label={title}
    >
      <div className="mb-2 flex items-center justify-between gap-2">
        <h3 className="text-sm font-semibold text-slate-800">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

export function AccountCenter() {
  const centre = useAccountCentre();
  const { state, deviceId } = centre;
  const username = useAuthStore((s) => s.username);
  const email = useAuthStore((s) => s.email);
  const closeAccount = useUiStore((s) => s.closeAccount);
  const mobile = useIsMobile();
  // No key closes the card, but it holds Escape for what lies beneath (the full-screen frame holds its own).
  useEscapeLayer(null, centre.open && !mobile);
  if (!centre.open) return null;

  const shown = state.devices.filter((d) => !d.revoked || d.id === deviceId);
  const hasCurrent = state.devices.some((d) => d.id === deviceId);
  const enabled = state.feed?.enabled === true;

  const body = (
    <div className="space-y-0 sm:space-y-3 sm:p-4">
      <Section title="在线设备">
        <DeviceList devices={shown} currentDeviceId={deviceId} busy={state.revoking} onRevoke={(d) => centre.revoke(d.id)} />
        {hasCurrent ? (
          <div className="mt-3">
            <label className="text-xs text-slate-500" htmlFor="device-name">
              给本机起个名（便于区分多台设备）
            </label>
            <div className="mt-1 flex gap-2">
              <input
                id="device-name"
                className="input min-w-0 flex-1 py-2"
                placeholder="如：公司电脑"
                value={state.nameInput}
                onChange={(e) => centre.setNameInput(e.target.value)}
              />
              <button
                type="button"
                className="btn btn-primary shrink-0 px-4 py-2"
                disabled={state.renaming || state.revoking || state.nameInput.trim() === ''}
                onClick={() => void centre.rename()}
              >
                {state.renaming ? '保存中…' : '保存'}
              </button>
            </div>
          </div>
        ) : null}
      </Section>
      <Section
        title="日历订阅"
        aside={enabled ? <span className="truncate font-mono text-xs text-slate-400" data-feed-masked="">{state.feed?.masked}</span> : null}
      >
        <p className="text-xs leading-5 text-slate-500">
          生成 .ics 链接粘贴到系统日历 / Google Calendar 即可订阅；内容随本应用数据自动更新（对方按周期刷新）。
        </p>
        {state.fullLink ? (
          <div className="mt-2 flex items-center gap-2 rounded-lg border border-slate-200 bg-slate-50 py-1 pr-1 pl-3">
            <span className="min-w-0 flex-1 truncate font-mono text-xs text-slate-600" data-feed-link="">
              {state.fullLink}
            </span>
            <button type="button" className="btn btn-secondary shrink-0 px-3 py-1.5" onClick={() => void centre.copy()}>
              复制
            </button>
          </div>
        ) : null}
        <button
          type="button"
          className="btn btn-secondary mt-2 px-3 py-2"
          disabled={state.generating}
          onClick={() => (enabled ? centre.setConfirmOpen(true) : void centre.generate())}
        >
          {enabled ? '重新生成链接' : state.generating ? '生成中…' : '生成订阅链接'}
        </button>
        {enabled && !state.fullLink ? (
          <p className="mt-2 text-xs leading-5 text-amber-700">完整链接只在生成时展示一次；忘记请重新生成（旧链接立即失效）。</p>
        ) : null}
      </Section>
      <Section title="账号信息">
        <dl className="space-y-1.5 text-sm">
          <div className="flex justify-between gap-3">
            <dt className="text-slate-500">邮箱</dt>
            <dd className="min-w-0 truncate text-slate-700">{email || '—'}</dd>
          </div>
          <div className="flex justify-between gap-3">
            <dt className="text-slate-500">邮箱验证</dt>
            <dd className="text-slate-700">已验证（登录即已启用）</dd>
          </div>
        </dl>
      </Section>
      {state.success || state.error ? (
        <div className="space-y-2 px-4 py-3 sm:p-0">
          {state.success ? (
            <p className="rounded-lg border border-emerald-500/30 bg-emerald-50 px-3 py-2 text-sm text-emerald-700" role="status">
              {state.success}
            </p>
          ) : null}
          {state.error ? (
            <p className="rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600" role="alert">
              {state.error}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );

  const confirm = (
    <ConfirmDialog
      open={state.confirmOpen}
      title="重新生成订阅链接"
      message="重新生成后，旧订阅链接将立即失效（已添加的日历会停止更新），需用新链接重新订阅。确定继续？"
      confirmText="重新生成"
      onConfirm={() => void centre.generate()}
      onCancel={() => centre.setConfirmOpen(false)}
    />
  );

  if (mobile) {
    return (
      <>
        <FullScreenDialog title="账户设置" subtitle={username} onClose={closeAccount}>
          {body}
        </FullScreenDialog>
        {confirm}
      </>
    );
  }

  return (
    <OverlayLayer className="flex items-center justify-center p-3 sm:p-4">
      <Backdrop data-account-backdrop="" onClick={closeAccount} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="账户设置"
        className="dialog-in flex max-h-[calc(100dvh-1.5rem)] w-full max-w-2xl flex-col overflow-hidden rounded-2xl bg-slate-50 shadow-pop sm:max-h-[calc(100dvh-2rem)]"
      >
        <div className="flex shrink-0 items-center gap-3 border-b border-slate-200/70 bg-white px-4 py-3">
          <h2 className="flex-1 text-base font-semibold text-slate-800">账户设置</h2>
          {username ? <span className="max-w-48 truncate text-sm text-slate-500">{username}</span> : null}
          <button type="button" className="btn-icon" aria-label="关闭" onClick={closeAccount}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">{body}</div>
      </div>
      {confirm}
    </OverlayLayer>
  );
}
