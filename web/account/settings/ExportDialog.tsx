// Saves a copy of the local data: the full JSON backup or the task list as CSV. Both read
// only this device's database, so they work offline; one runs at a time.
import { useRef, useState } from 'react';
import { errorMessage } from '../../core/api/errors';
import { exportBackupJson, exportTasksCsv, type SaveResult } from '../../core/files';
import { SettingsDialogFrame } from './SettingsDialogFrame';

type ExportKind = 'json' | 'csv';

const OPTIONS: ReadonlyArray<{ kind: ExportKind; title: string; desc: string; run: () => Promise<SaveResult> }> = [
  { kind: 'json', title: 'JSON 全量备份', desc: '任务 / 倒数日 / 提醒 / 笔记 / 课表 / 工作空间', run: exportBackupJson },
  { kind: 'csv', title: '任务 CSV', desc: '仅任务列表，Excel 可直接打开', run: exportTasksCsv },
];

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const [running, setRunning] = useState<ExportKind | null>(null);
  const [error, setError] = useState('');
  // The state lags a render behind a fast second click; the ref does not.
  const busy = useRef(false);

  const start = async (kind: ExportKind, run: () => Promise<SaveResult>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(kind);
    setError('');
    try {
      // A dismissed save dialog ("cancelled") keeps the dialog open without a word.
      if ((await run()) === 'saved') onClose();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };

  return (
    <SettingsDialogFrame title="数据导出" onClose={onClose}>
      {OPTIONS.map((o) => (
        <button
          key={o.kind}
          type="button"
          className="flex w-full items-center justify-between gap-3 rounded-xl border border-slate-200 px-3 py-2.5 text-left hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-50 max-sm:min-h-11"
          disabled={running !== null}
          onClick={() => void start(o.kind, o.run)}
        >
          <span className="min-w-0">
            <span className="block text-sm font-medium text-slate-700">{o.title}</span>
            <span className="block text-xs text-slate-500">{o.desc}</span>
          </span>
          <span className="shrink-0 text-sm text-brand-600">{running === o.kind ? '导出中…' : '导出'}</span>
        </button>
      ))}
      {error ? (
        <p className="text-sm text-red-600" role="alert">
          {error}
        </p>
      ) : null}
      <p className="text-xs leading-5 text-slate-400">
        数据从本设备读取，离线也能导出；不含密码等账户敏感信息。桌面端会弹出保存对话框，浏览器端直接下载。
      </p>
    </SettingsDialogFrame>
  );
}
