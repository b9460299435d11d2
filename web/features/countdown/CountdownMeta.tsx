// Small pieces the countdown list and the countdown page share: the category chip, the facts
// line, the calendar badge and the delete confirmation.
import type { AnniversaryRecord } from '../../core/db/types';
import { countdownDateText, getCategory } from '../../core/domain/countdown';
import { entryOf } from '../../core/domain/lookup';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { ConfirmDialog } from '../../screens/ui/ConfirmDialog';

export const countdownRuleLabels: Readonly<Record<string, string>> = {
  monthly: '整月',
  hundred_day: '百天',
  yearly: '整年',
  countup: '第 N 天',
};

/** The category's emoji on a tile of its colour; `size` sets the tile, such as "size-10". */
export function CategoryChip({ ann, size }: { ann: AnniversaryRecord; size: string }) {
  const category = getCategory(ann.category);
  return (
    <span
      className={`flex shrink-0 items-center justify-center rounded-xl text-lg ${size}`}
      style={{ backgroundColor: `${category.color}1f` }}
      title={category.label}
    >
      {category.icon}
    </span>
  );
}

export function CalendarKindBadge({ lunar }: { lunar: boolean }) {
  return lunar ? (
    <span className="inline-block rounded bg-brand-600 px-1 py-px text-[10px] leading-none text-white">农历</span>
  ) : (
    <span className="inline-block rounded border border-slate-300 px-1 py-px text-[10px] leading-none text-slate-500">公历</span>
  );
}

/** One grey line: category, calendar, date and the rules in their order. */
export function CountdownMeta({ ann }: { ann: AnniversaryRecord }) {
  const category = getCategory(ann.category);
  const rules = (Array.isArray(ann.rules) ? ann.rules : [])
    .flatMap((r) => entryOf(countdownRuleLabels, r) ?? [])
    .join(' / ');
  return (
    <div className="text-xs leading-5 text-slate-500" data-countdown-meta="">
      <span className="font-medium" style={{ color: category.color }}>
        {category.label}
      </span>
      {' · '}
      <CalendarKindBadge lunar={ann.calendar === 'lunar'} />
      {' · '}
      <span className="nums">{countdownDateText(ann)}</span>
      {` · ${rules}`}
    </div>
  );
}

/** Asks before a countdown is deleted; shown exactly while there is a target. */
export function DeleteCountdownConfirm({
  target,
  onConfirm,
  onCancel,
}: {
  target: AnniversaryRecord | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <ConfirmDialog
      open={target !== null}
      title="删除倒数日"
      message={`确定删除倒数日「${target?.title ?? ''}」吗？`}
      confirmText="删除"
      cancelText="取消"
      danger
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

/** Deletes the countdown; a failure leaves the list as the store holds it. */
export async function removeCountdown(id: string): Promise<void> {
  try {
    await useAnniversaryStore.getState().remove(id);
  } catch {
    // The store keeps what it holds; the list shows exactly that.
  }
}
