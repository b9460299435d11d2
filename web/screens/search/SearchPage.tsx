import { Link } from 'react-router-dom';
import { Icon } from '../ui/Icon';
import { PageHeader } from '../ui/PageHeader';
import { SearchPanel } from './SearchPanel';

const SUBTITLE = '搜索任务、提醒和倒数日';

/** The screen of "/search": the same search as the calendar's dialog, as a page of its own. */
export function SearchPage() {
  return (
    <div className="min-h-dvh" data-screen="search">
      <PageHeader
        title={
          <>
            <Icon name="search" className="text-brand-600" />
            全局搜索
          </>
        }
        subtitle={SUBTITLE}
      />
      <div className="mx-auto flex max-w-3xl flex-col gap-2 px-3 py-4 sm:px-4 lg:py-8">
        <div className="mb-4 hidden items-end justify-between gap-4 lg:flex">
          <div>
            <h1 className="flex items-center gap-2 text-xl font-semibold text-slate-800">
              <Icon name="search" className="text-brand-600" />
              全局搜索
            </h1>
            <p className="mt-1 text-sm text-slate-500">{SUBTITLE}</p>
          </div>
          <Link to="/" className="btn btn-ghost min-h-9 px-3">
            <Icon name="arrowLeft" size={16} /> 返回日历
          </Link>
        </div>
        <SearchPanel bodyClass="pt-2" placeholderClass="card" />
      </div>
    </div>
  );
}
