// Brings records into the account from a file: the page's own JSON backup or a 滴答清单 CSV.
// Every row the reader found is listed with a tick; the ticked ones are written through the
// stores and synced at once, and the result names every row that did not make it.
import { memo, useRef } from 'react';
import { importEntityLabels, maxImportItems, type ImportItem } from '../../core/files';
import { useAuthStore } from '../../core/stores/authStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { isPresent, type ImportOutcome } from './importRun';
import { saveErrorReport } from './importReport';
import { useImport, type ImportState } from './useImport';

const ACCEPTED_TYPES = '.json,.csv,text/json,text/csv,application/json';
/** The result lists this many lines; the report holds them all. */
const SHOWN_REPORT_LINES = 20;

export function ImportDialog({ onClose }: { onClose: () => void }) {
  const loggedIn = useAuthStore((s) => Boolean(s.accessToken));
  // Held above the frame: crossing the phone width swaps the frame (card ↔ sheet) and would
  // otherwise drop the chosen file and the ticks with it.
  const state = useImport();
  return (
    <DialogFrame title="数据导入" icon="folder" iconClass="text-brand-600" widthClass="max-w-lg" onClose={onClose}>
      <div className="pb-2" data-import-dialog="">
        {loggedIn ? (
          <ImportContent state={state} onClose={onClose} />
        ) : (
          <div className="flex flex-col items-center gap-2 py-8 text-center text-sm text-slate-500">
            <Icon name="alert" size={28} className="text-amber-500" />
            <p>数据导入需要登录后才能写入账户，请先登录再试。</p>
          </div>
        )}
      </div>
    </DialogFrame>
  );
}

function ImportContent({ state, onClose }: { state: ImportState; onClose: () => void }) {
  const fileInput = useRef<HTMLInputElement>(null);
  const { preview, ticked, progress, outcome } = state;

  if (outcome) return <ImportResult fileName={state.fileName} outcome={outcome} onClose={onClose} />;

  return (
    <div className="space-y-3">
      <input
        ref={fileInput}
        type="file"
        accept={ACCEPTED_TYPES}
        className="hidden"
        aria-label="导入文件"
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Cleared at once, so choosing the same file again reads it again.
          e.target.value = '';
          if (file) void state.chooseFile(file);
        }}
      />
      <button
        type="button"
        className="flex w-full items-center justify-center gap-2 rounded-xl border-2 border-dashed border-slate-300 px-3 py-4 text-sm text-slate-600 hover:border-brand-400 hover:text-brand-600"
        onClick={() => fileInput.current?.click()}
      >
        <Icon name="folder" className="shrink-0" />
        <span className="min-w-0 break-all">
          {state.fileName ? `已选择：${state.fileName}（点此重选）` : '选择文件（自家 JSON 备份 / 滴答清单 CSV）'}
        </span>
      </button>
      <p className="text-xs leading-5 text-slate-500">
        支持「数据导出」生成的 JSON 全量备份（带原 id 幂等跳过，重复导入不产生重复数据）与滴答清单导出的
        CSV（标题/日期/时间/优先级/重复自动映射）。工作空间归属不随导入迁移。
      </p>
      {state.message ? (
        <p className="text-sm text-red-600" role="alert">
          {state.message}
        </p>
      ) : null}
      {preview?.tooMany ? (
        <p className="rounded-xl bg-amber-50 px-3 py-2 text-sm text-amber-700" role="alert">
          共 {preview.items.length} 条，超过单次 {maxImportItems} 条上限，请分批导出后再导入。
        </p>
      ) : null}
      {preview && !preview.tooMany ? (
        <>
          <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1 text-xs text-slate-500">
            <span data-import-counts="">
              共 {preview.items.length} 条 · 已选 {ticked.size} 条
              {state.counts.present > 0 ? ` · 已存在跳过 ${state.counts.present} 条` : ''}
              {state.counts.errors > 0 ? ` · 异常 ${state.counts.errors} 条` : ''}
            </span>
            <span className="flex shrink-0 gap-1">
              <button type="button" className="btn btn-ghost px-2 py-1 text-xs" onClick={state.selectAll}>
                全选
              </button>
              <button type="button" className="btn btn-ghost px-2 py-1 text-xs" onClick={state.clearAll}>
                清空
              </button>
            </span>
          </div>
          <ImportRows items={preview.items} ticked={ticked} presentIds={state.presentIds} onToggle={state.toggle} />
          <button
            type="button"
            className="btn btn-primary w-full py-2"
            disabled={ticked.size === 0 || state.importing || state.readingPresent}
            onClick={state.openConfirm}
          >
            导入 {ticked.size} 条
          </button>
        </>
      ) : null}
      <ConfirmDialog
        open={state.confirmOpen}
        title="确认导入"
        message={`将导入 ${ticked.size} 条数据并立即同步到云端（多端可见）。此操作不可撤销，确认继续？`}
        confirmText="确认导入"
        busy={state.importing}
        busyText={progress ? `处理中… ${progress.done}/${progress.total}` : '处理中…'}
        onConfirm={() => void state.confirm()}
        onCancel={state.cancelConfirm}
      />
    </div>
  );
}

interface ImportRowsProps {
  items: readonly ImportItem[];
  ticked: ReadonlySet<string>;
  presentIds: ReadonlySet<string>;
  onToggle: (key: string) => void;
}

// Up to 2,000 rows: kept out of the re-renders that the run's progress causes.
const ImportRows = memo(function ImportRows({ items, ticked, presentIds, onToggle }: ImportRowsProps) {
  return (
    <ul className="max-h-[45vh] overflow-y-auto overscroll-contain rounded-xl border border-slate-200 lg:max-h-64" aria-label="导入内容">
      {items.map((item) => {
        const on = ticked.has(item.key);
        const present = isPresent(item, presentIds);
        return (
          <li key={item.key} className="border-b border-slate-100 last:border-b-0">
            <button
              type="button"
              className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-slate-50"
              aria-pressed={on}
              data-import-row={item.key}
              onClick={() => onToggle(item.key)}
            >
              <span
                className={`flex size-4 shrink-0 items-center justify-center rounded border text-[10px] leading-none ${on ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-300'}`}
                aria-hidden="true"
              >
                {on ? '✓' : ''}
              </span>
              <span className="badge shrink-0 bg-slate-100 text-slate-600">{importEntityLabels[item.entity]}</span>
              <span className="min-w-0 flex-1">
                <span className={`block truncate ${item.error ? 'text-red-600' : 'text-slate-700'}`}>{item.label}</span>
                {/* Why the row cannot be imported, in the row itself: a phone shows no tooltip. */}
                {item.error ? (
                  <span className="block text-xs break-words text-red-500" data-import-reason="">
                    {item.error}
                  </span>
                ) : null}
              </span>
              <span className="shrink-0 text-xs text-slate-400">{item.meta}</span>
              {item.error ? (
                <span className="badge shrink-0 bg-red-50 text-red-600" title={item.error}>
                  异常
                </span>
              ) : present ? (
                <span className="badge shrink-0 bg-slate-100 text-slate-500" title="本地已存在，将跳过">
                  已存在
                </span>
              ) : null}
            </button>
          </li>
        );
      })}
    </ul>
  );
});

function ImportResult({ fileName, outcome, onClose }: { fileName: string; outcome: ImportOutcome; onClose: () => void }) {
  const lines = outcome.failed;
  return (
    <div className="space-y-3">
      <p className="flex items-center gap-2 text-sm font-medium text-slate-700" data-import-result="">
        <Icon name="check" className="shrink-0 text-emerald-600" />
        <span>
          导入完成：成功 {outcome.ok} 条{lines.length > 0 ? `，失败 ${lines.length} 条` : ''}
        </span>
      </p>
      {lines.length > 0 ? (
        <>
          <ul className="max-h-48 space-y-1 overflow-y-auto rounded-xl bg-red-50 px-3 py-2 text-xs leading-5 text-red-600" aria-label="导入问题">
            {lines.slice(0, SHOWN_REPORT_LINES).map((line, i) => (
              // Whole, however long: the reason is at the end of the line, and a phone shows no tooltip.
              <li key={i} className="break-words" title={line}>
                {line}
              </li>
            ))}
            {lines.length > SHOWN_REPORT_LINES ? <li>…共 {lines.length} 条</li> : null}
          </ul>
          <button type="button" className="btn btn-secondary px-3 py-1.5 text-xs" onClick={() => void saveErrorReport(fileName, outcome)}>
            导出错误报告
          </button>
        </>
      ) : null}
      <button type="button" className="btn btn-primary w-full py-2" onClick={onClose}>
        完成
      </button>
    </div>
  );
}
