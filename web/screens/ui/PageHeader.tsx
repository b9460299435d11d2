// The phone layout's page header: back to the calendar, the title, and the page's own actions.
import { Children, Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Icon } from './Icon';

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** Default: back to the calendar. */
  onBack?: () => void;
  actions?: ReactNode;
  className?: string;
}

function isEmpty(node: ReactNode): boolean {
  return node === undefined || node === null || node === false || node === '';
}

// A title may be an icon followed by its text: the icon keeps its size and the text is the
// part that gives way to an ellipsis.
function titleParts(title: ReactNode): ReactNode[] {
  const items =
    isValidElement(title) && title.type === Fragment
      ? Children.toArray((title as ReactElement<{ children?: ReactNode }>).props.children)
      : Children.toArray(title);
  return items.map((item, i) =>
    typeof item === 'string' || typeof item === 'number' ? (
      <span key={i} className="min-w-0 truncate">
        {item}
      </span>
    ) : (
      <span key={i} className="flex shrink-0 items-center">
        {item}
      </span>
    ),
  );
}

export function PageHeader({ title, subtitle, onBack, actions, className = '' }: PageHeaderProps) {
  const navigate = useNavigate();
  const back = onBack ?? (() => navigate('/'));
  return (
    <header
      className={`flex items-center gap-1 border-b border-slate-200/70 bg-canvas/80 px-2 py-1.5 lg:hidden ${className}`.trim()}
    >
      <button type="button" className="btn-icon shrink-0" aria-label="返回日历" onClick={back}>
        <Icon name="chevronLeft" />
      </button>
      <div className="min-w-0 flex-1">
        <h1 className="flex min-w-0 items-center gap-1.5 text-base font-semibold text-slate-800">{titleParts(title)}</h1>
        {!isEmpty(subtitle) ? <p className="truncate text-xs text-slate-500">{subtitle}</p> : null}
      </div>
      {actions !== undefined && actions !== null ? (
        <div className="flex shrink-0 items-center gap-1">{actions}</div>
      ) : null}
    </header>
  );
}
