import { entryOf } from '../../core/domain/lookup';
import type { AiTaskProposal } from './assistantApi';

const PRIORITY_LABELS: Record<string, string> = { high: '高', medium: '中' };
const PRIORITY_CLASSES: Record<string, string> = {
  high: 'bg-red-50 text-red-600',
  medium: 'bg-amber-50 text-amber-700',
};

interface ProposalRowProps {
  proposal: AiTaskProposal;
  /** The row's date: the user's edit, else the proposal's own. */
  date: string;
  kept: boolean;
  /** Ticked but without a real day: creation waits until it gets one. */
  undated: boolean;
  onKeep: (keep: boolean) => void;
  onDate: (date: string) => void;
}

export function ProposalRow({ proposal, date, kept, undated, onKeep, onDate }: ProposalRowProps) {
  const { content, time, priority, tags } = proposal;
  return (
    <li
      className={`flex items-center gap-2 rounded-lg border px-2 py-1.5 ${
        kept ? 'border-slate-200 bg-white' : 'border-transparent bg-slate-100 opacity-60'
      }`}
    >
      <input type="checkbox" aria-label={`保留任务 ${content}`} checked={kept} onChange={(e) => onKeep(e.target.checked)} />
      <input
        type="date"
        className={`input w-36 shrink-0 px-1.5 py-1 text-xs ${undated ? 'border-red-400 ring-2 ring-red-200' : ''}`}
        aria-label="任务日期"
        aria-invalid={undated || undefined}
        disabled={!kept}
        value={date}
        onChange={(e) => onDate(e.target.value)}
      />
      {time ? <span className="nums shrink-0 text-xs text-slate-500">{time}</span> : null}
      {priority ? (
        <span className={`badge shrink-0 ${entryOf(PRIORITY_CLASSES, priority) ?? 'bg-slate-100 text-slate-500'}`}>
          {entryOf(PRIORITY_LABELS, priority) ?? '低'}
        </span>
      ) : null}
      <span className={`min-w-0 flex-1 truncate ${kept ? 'text-slate-700' : 'text-slate-400 line-through'}`}>{content}</span>
      {tags && tags.length > 0 ? (
        <span className="max-w-[30%] shrink-0 truncate text-xs text-brand-600">{tags.map((t) => `#${t}`).join('')}</span>
      ) : null}
    </li>
  );
}
