// "/anniversaries": the countdown days of the selected workspace by their next hit, with
// share, edit and delete, a new one, and birthdays from the contacts where the platform
// offers them. Phones see each day's figure; wide windows see plain rows.
import { memo, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import type { AnniversaryRecord } from '../../core/db/types';
import { formatYmd } from '../../core/domain/dates';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { ALL_WORKSPACES, inWorkspace, useWorkspaceStore } from '../../core/stores/workspaceStore';
import { PageHeader } from '../../screens/ui/PageHeader';
import { EmptyState } from '../../screens/ui/EmptyState';
import { Icon } from '../../screens/ui/Icon';
import { useDrawnCount } from '../../screens/ui/useDrawnCount';
import { useIsMobile } from '../../screens/ui/useIsMobile';
import { contactPickerAvailable } from './birthdays';
import { BirthdayImportDialog } from './BirthdayImportDialog';
import { CountdownEditor } from './CountdownEditor';
import { countdownCards, type CountdownCard } from './countdownCards';
import { CategoryChip, CountdownMeta, DeleteCountdownConfirm, removeCountdown } from './CountdownMeta';
import { ShareImageDialog } from './ShareImageDialog';

const subtitle = '记录每一个值得期待的日子。';

interface RowActions {
  onShare: (ann: AnniversaryRecord) => void;
  onEdit: (ann: AnniversaryRecord) => void;
  onDelete: (id: string) => void;
}

interface HeldCards {
  anniversaries: readonly AnniversaryRecord[];
  currentId: string;
  day: string;
  cards: CountdownCard[];
}

// The cards of the last opening. The store keeps its list while no countdown changes, so the
// page opened again on the same day works out no next hit again before its first frame.
let held: HeldCards | null = null;

function workspaceCards(anniversaries: readonly AnniversaryRecord[], currentId: string, today: Date): CountdownCard[] {
  const day = formatYmd(today);
  if (held && held.anniversaries === anniversaries && held.currentId === currentId && held.day === day) return held.cards;
  const cards = countdownCards(anniversaries.filter((a) => inWorkspace(a, currentId)), today);
  held = { anniversaries, currentId, day, cards };
  return cards;
}

export function CountdownPage() {
  const anniversaries = useAnniversaryStore((s) => s.anniversaries);
  const currentId = useWorkspaceStore((s) => s.currentId);
  // Counted from the moment the page opened: a page left open past midnight keeps its day.
  const [today] = useState(() => new Date());
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<AnniversaryRecord | null>(null);
  const [deleteId, setDeleteId] = useState<string | null>(null);
  const [shareTarget, setShareTarget] = useState<AnniversaryRecord | null>(null);
  const [importing, setImporting] = useState(false);
  const [canImport, setCanImport] = useState(false);

  useEffect(() => {
    useAnniversaryStore.getState().fetchAll().catch(() => undefined);
    let current = true;
    void contactPickerAvailable().then((available) => {
      if (current) setCanImport(available);
    });
    return () => {
      current = false;
    };
  }, []);

  const cards = useMemo(() => workspaceCards(anniversaries, currentId, today), [anniversaries, currentId, today]);
  // A few hundred countdowns are a list of a few hundred rows: its top is drawn with the page,
  // the rest in steps after it is painted.
  const drawn = cards.slice(0, useDrawnCount(cards.length));
  // Phones get cards, wide windows plain rows; only the one the window shows is drawn. The
  // breakpoint classes stay, so that CSS hides the other at once on a resize across the
  // breakpoint, before the page has drawn the list for the new width.
  const phone = useIsMobile();
  const deleteTarget = deleteId === null ? null : (anniversaries.find((a) => a.id === deleteId) ?? null);
  const all = currentId === ALL_WORKSPACES;
  const actions: RowActions = { onShare: setShareTarget, onEdit: setEditing, onDelete: setDeleteId };

  const importButton = canImport ? (
    <button type="button" className="btn btn-secondary min-h-9 px-3" onClick={() => setImporting(true)}>
      <Icon name="user" size={16} /> 导入生日
    </button>
  ) : null;
  const newButton = (
    <button type="button" className="btn btn-primary min-h-9 px-3" onClick={() => setCreating(true)}>
      <Icon name="plus" size={16} /> 新建
    </button>
  );

  return (
    <div className="min-h-dvh bg-canvas" data-screen="anniversaries">
      <PageHeader
        title={
          <>
            <Icon name="list" className="text-brand-600" />
            倒数日
          </>
        }
        subtitle={subtitle}
        actions={
          <>
            {importButton}
            {newButton}
          </>
        }
      />
      <div className="mx-auto max-w-3xl px-3 py-4 sm:px-4 lg:py-8">
        <div className="mb-6 hidden items-end justify-between gap-4 lg:flex">
          <div>
            <h1 className="flex items-center gap-2 text-xl font-semibold text-slate-800">
              <Icon name="list" className="text-brand-600" />
              倒数日列表
            </h1>
            <p className="mt-1 text-sm text-slate-500">{subtitle}</p>
          </div>
          <div className="flex items-center gap-2">
            {importButton}
            {newButton}
            <Link to="/" className="btn btn-ghost min-h-9 px-3">
              <Icon name="arrowLeft" size={16} /> 返回日历
            </Link>
          </div>
        </div>

        {cards.length === 0 ? (
          <div className="card">
            <EmptyState
              icon="sparkle"
              title={all ? '还没有倒数日' : '该工作空间下没有倒数日'}
              hint={all ? '记录生日、纪念日、考试等重要日子，自动倒数。' : '切换到其他工作空间，或在这里新建一个。'}
              action={
                <button type="button" className="btn btn-primary px-4 py-2" onClick={() => setCreating(true)}>
                  <Icon name="plus" size={16} /> 新建倒数日
                </button>
              }
            />
          </div>
        ) : phone ? (
          <ul className="space-y-3 lg:hidden" data-countdown-cards="">
            {drawn.map((card, i) => (
              <MobileCard key={card.ann.id} card={card} delay={Math.min(i, 8) * 0.04} {...actions} />
            ))}
          </ul>
        ) : (
          <ul className="hidden space-y-2 lg:block" data-countdown-rows="">
            {drawn.map((card) => (
              <WideRow key={card.ann.id} card={card} {...actions} />
            ))}
          </ul>
        )}
      </div>

      {creating ? <CountdownEditor onClose={() => setCreating(false)} /> : null}
      {editing ? <CountdownEditor editing={editing} onClose={() => setEditing(null)} /> : null}
      {shareTarget ? <ShareImageDialog anniversary={shareTarget} onClose={() => setShareTarget(null)} /> : null}
      {importing ? <BirthdayImportDialog onClose={() => setImporting(false)} /> : null}
      <DeleteCountdownConfirm
        target={deleteTarget}
        onConfirm={async () => {
          if (deleteId !== null) await removeCountdown(deleteId);
          setDeleteId(null);
        }}
        onCancel={() => setDeleteId(null)}
      />
    </div>
  );
}

/** The day figure of a phone card. */
function DayFigure({ card }: { card: CountdownCard }) {
  const { info } = card;
  if (info.mode === 'countdown' && info.days === 0) {
    return (
      <div className="shrink-0 text-center" data-day-figure="">
        <div className="text-base font-bold text-red-500">就是今天</div>
        <div className="text-sm">🎉</div>
      </div>
    );
  }
  // A countdown whose target passed without a hit in sight counts the days since, in grey.
  const past = info.mode === 'countdown' && info.days < 0;
  const color = info.mode === 'countup' || past ? '#334155' : info.category.color;
  return (
    <div className="shrink-0 text-center" data-day-figure="">
      <div className={`text-3xl leading-none font-bold nums ${past ? 'opacity-60' : ''}`} style={{ color }}>
        {Math.abs(info.days)}
      </div>
      <div className="mt-1 text-xs text-slate-500">{info.mode === 'countup' ? '天' : past ? '天前' : '天后'}</div>
    </div>
  );
}

// Rows are memoised: each later step of a long list draws its new rows only.
const MobileCard = memo(function MobileCard({ card, delay, onShare, onEdit, onDelete }: { card: CountdownCard; delay: number } & RowActions) {
  const { ann } = card;
  return (
    <li className="card fade-up overflow-hidden" style={{ animationDelay: `${delay}s` }} data-countdown-card={ann.id}>
      <div className="flex items-center gap-3 p-3">
        <CategoryChip ann={ann} size="size-11" />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium text-slate-800">{ann.title}</div>
          <CountdownMeta ann={ann} />
        </div>
        <DayFigure card={card} />
      </div>
      <div className="flex divide-x divide-slate-100 border-t border-slate-100">
        <CardButton label="分享" icon="share" tone="text-brand-600" onClick={() => onShare(ann)} />
        <CardButton label="编辑" icon="edit" tone="text-slate-600" onClick={() => onEdit(ann)} />
        <CardButton label="删除" icon="close" tone="text-red-500" onClick={() => onDelete(ann.id)} />
      </div>
    </li>
  );
});

function CardButton({ label, icon, tone, onClick }: { label: string; icon: 'share' | 'edit' | 'close'; tone: string; onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className={`flex min-h-11 flex-1 items-center justify-center gap-1 text-sm ${tone}`}>
      <Icon name={icon} size={16} /> {label}
    </button>
  );
}

const WideRow = memo(function WideRow({ card, onShare, onEdit, onDelete }: { card: CountdownCard } & RowActions) {
  const { ann } = card;
  return (
    <li className="card fade-up flex items-center gap-3 p-3" data-countdown-row={ann.id}>
      <CategoryChip ann={ann} size="size-10" />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium break-words text-slate-800">{ann.title}</div>
        <CountdownMeta ann={ann} />
      </div>
      <div className="flex shrink-0 gap-1">
        <button type="button" className="btn btn-ghost min-h-9 px-2.5 text-brand-600" onClick={() => onShare(ann)}>
          <Icon name="share" size={16} /> 分享
        </button>
        <button type="button" className="btn btn-ghost min-h-9 px-2.5" onClick={() => onEdit(ann)}>
          <Icon name="edit" size={16} /> 编辑
        </button>
        <button type="button" className="btn btn-ghost min-h-9 px-2.5 text-red-500" onClick={() => onDelete(ann.id)}>
          <Icon name="close" size={16} /> 删除
        </button>
      </div>
    </li>
  );
});
