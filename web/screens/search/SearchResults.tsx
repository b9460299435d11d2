import { format } from 'date-fns';
import type { SearchResultSet } from '../../core/api/search';
import { EmptyState } from '../ui/EmptyState';
import { SearchResultRow, SearchSection } from './SearchSection';

/** How many of a task's tags a row shows. */
const SHOWN_TAGS = 3;

export function searchTotal(result: SearchResultSet): number {
  return result.tasks.length + result.reminders.length + result.anniversaries.length;
}

/** The tasks, reminders and countdown days found, each kind in the order the server sent. */
export function SearchResults({ result }: { result: SearchResultSet }) {
  return (
    <div className="flex flex-col gap-4">
      <SearchSection title="任务" icon="check" empty="没有匹配的任务" count={result.tasks.length}>
        {result.tasks.map((t) => (
          <SearchResultRow
            key={t.id}
            title={t.content}
            meta={t.completed ? `${t.date} · 已完成` : t.date}
            tags={(t.tags ?? []).slice(0, SHOWN_TAGS)}
          />
        ))}
      </SearchSection>
      <SearchSection title="提醒" icon="bell" empty="没有匹配的提醒" count={result.reminders.length}>
        {result.reminders.map((r) => (
          <SearchResultRow key={r.id} title={r.content} meta={format(r.trigger_at, 'yyyy/M/d HH:mm:ss')} />
        ))}
      </SearchSection>
      <SearchSection title="倒数日" icon="list" empty="没有匹配的倒数日" count={result.anniversaries.length}>
        {result.anniversaries.map((a) => (
          <SearchResultRow key={a.id} title={a.title} meta={a.target_date} />
        ))}
      </SearchSection>
    </div>
  );
}

/** What stands in place of the results while nothing is typed. */
export function SearchPlaceholder() {
  return <EmptyState icon="search" title="输入关键词开始搜索" hint="支持任务内容、提醒与倒数日标题" />;
}
