// How the month grid looks. Every control writes to the settings store the moment it
// changes, so the calendar behind the backdrop follows at once; the store decides what
// stays (a colour too light to read on white springs back).
import { useShallow } from 'zustand/react/shallow';
import { CALENDAR_FONT_SIZE, CELL_FONT_SIZE, weekdayOptions } from '../../core/settings/displaySettings';
import { useDisplaySettingsStore } from '../../core/stores/displaySettingsStore';
import { SettingsDialogFrame, DoneButton } from './SettingsDialogFrame';
import { ColorRow, SliderRow } from './SettingRows';

const FONT_OPTIONS = [
  { value: 'system', label: '系统默认' },
  { value: 'serif', label: '衬线字体' },
  { value: 'monospace', label: '等宽字体' },
];

// The store takes up to 8 weeks, but the list offers 4 at most: a stored 5 to 8 has no option,
// and the list then shows its first one ("整月") while the grid shows the stored weeks.
const LISTED_WEEKS = [0, 1, 2, 3, 4];

const weeksLabel = (weeks: number) => (weeks === 0 ? '整月' : `只看 ${weeks} 周`);

/** The rest days after a click on one day's button: a ticked day leaves, a plain one joins at the end. */
export function toggledRestDays(restDays: readonly number[], day: number): number[] {
  return restDays.includes(day) ? restDays.filter((d) => d !== day) : [...restDays, day];
}

function CheckLine({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex cursor-pointer items-center justify-between gap-3 rounded-xl border border-slate-200 px-3 py-2.5 text-sm font-medium text-slate-700 hover:bg-slate-50">
      {label}
      <input
        type="checkbox"
        className="size-4 shrink-0 cursor-pointer accent-brand-600"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
    </label>
  );
}

function SelectField({ label, value, onChange, children }: {
  label: string;
  value: string | number;
  onChange: (value: string) => void;
  children: React.ReactNode;
}) {
  return (
    <label className="block">
      <span className="text-sm font-medium text-slate-700">{label}</span>
      <select className="input mt-1 py-2" value={value} onChange={(e) => onChange(e.target.value)}>
        {children}
      </select>
    </label>
  );
}

export function DisplaySettingsDialog({ onClose }: { onClose: () => void }) {
  const s = useDisplaySettingsStore(
    useShallow((st) => ({
      calendarFont: st.calendarFont,
      calendarFontSize: st.calendarFontSize,
      calendarColor: st.calendarColor,
      cellFontSize: st.cellFontSize,
      cellFontColor: st.cellFontColor,
      weeks: st.weeks,
      restDays: st.restDays,
      hideRestDays: st.hideRestDays,
      showHolidays: st.showHolidays,
    })),
  );
  const update = useDisplaySettingsStore((st) => st.updateDisplaySettings);
  const reset = useDisplaySettingsStore((st) => st.resetDisplaySettings);

  return (
    <SettingsDialogFrame
      title="日历显示"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-secondary px-4 py-2" onClick={reset}>
            恢复默认
          </button>
          <DoneButton onClose={onClose} />
        </>
      }
    >
      <SelectField label="日历字体" value={s.calendarFont} onChange={(calendarFont) => update({ calendarFont })}>
        {FONT_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </SelectField>
      <SliderRow
        label="日历字号"
        value={s.calendarFontSize}
        min={CALENDAR_FONT_SIZE.min}
        max={CALENDAR_FONT_SIZE.max}
        onChange={(calendarFontSize) => update({ calendarFontSize })}
      />
      <ColorRow label="日历颜色" value={s.calendarColor} onChange={(calendarColor) => update({ calendarColor })} />
      <SliderRow
        label="单元格字号"
        value={s.cellFontSize}
        min={CELL_FONT_SIZE.min}
        max={CELL_FONT_SIZE.max}
        onChange={(cellFontSize) => update({ cellFontSize })}
      />
      <ColorRow label="单元格文字颜色" value={s.cellFontColor} onChange={(cellFontColor) => update({ cellFontColor })} />
      <SelectField label="显示行数" value={s.weeks} onChange={(weeks) => update({ weeks: Number(weeks) })}>
        {LISTED_WEEKS.map((weeks) => (
          <option key={weeks} value={weeks}>
            {weeksLabel(weeks)}
          </option>
        ))}
      </SelectField>
      <CheckLine label="隐藏休息日" checked={s.hideRestDays} onChange={(hideRestDays) => update({ hideRestDays })} />
      <CheckLine label="法定节假日标记" checked={s.showHolidays} onChange={(showHolidays) => update({ showHolidays })} />
      {s.hideRestDays ? (
        <div data-rest-days="">
          <div className="text-xs text-slate-600">每周休息日（勾选的列将被隐藏）</div>
          <div className="mt-1.5 grid grid-cols-7 gap-1">
            {weekdayOptions.map(({ day, label }) => {
              const ticked = s.restDays.includes(day);
              return (
                <button
                  key={day}
                  type="button"
                  aria-pressed={ticked}
                  className={`h-9 rounded-lg border text-sm font-medium ${
                    ticked ? 'border-brand-600 bg-brand-600 text-white' : 'border-slate-200 bg-white text-slate-600 hover:bg-slate-50'
                  }`}
                  onClick={() => update({ restDays: toggledRestDays(s.restDays, day) })}
                >
                  {label}
                </button>
              );
            })}
          </div>
          <div className="mt-1.5 text-xs text-slate-400">至少保留 1 列；清空将回落为周六、周日。</div>
        </div>
      ) : null}
      <p className="text-xs leading-5 text-slate-400">为保证白底日历可读性，过浅的颜色不会保存。</p>
    </SettingsDialogFrame>
  );
}
