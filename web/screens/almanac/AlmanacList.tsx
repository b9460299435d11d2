export interface AlmanacListProps {
  title: string;
  /** Text colour class of the title. */
  tone: string;
  items: readonly string[];
}

/** The 宜 or 忌 activities of a day. */
export function AlmanacList({ title, tone, items }: AlmanacListProps) {
  return (
    <div className="flex flex-col gap-1.5">
      <span className={`text-xs font-semibold ${tone}`}>{title}</span>
      {items.length === 0 ? (
        <span className="text-xs text-slate-300">无</span>
      ) : (
        <div className="flex flex-wrap gap-1">
          {items.map((item) => (
            <span key={item} className="rounded bg-slate-100 px-1.5 py-0.5 text-xs text-slate-600">
              {item}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
