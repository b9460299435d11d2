// Turns birthdays picked from the system's contacts into a yearly countdown and a yearly
// 09:00 reminder a day ahead, person by person.
import { useState } from 'react';
import { useAnniversaryStore } from '../../core/stores/anniversaryStore';
import { useReminderStore } from '../../core/stores/reminderStore';
import { DialogFrame } from '../../screens/ui/DialogFrame';
import { Icon } from '../../screens/ui/Icon';
import { nextBirthdayReminderAt, parseContactBirthday, pickBirthdayContacts } from './birthdays';

export interface BirthdayCandidate {
  name: string;
  targetDate: string;
  yearMissing: boolean;
  checked: boolean;
}

const title = '导入通讯录生日';

/**
 * Creates the countdown and the reminder of one birthday. The countdown always goes to the main
 * workspace; the reminder goes where the store puts new records (the selected workspace).
 */
async function importBirthday(entry: BirthdayCandidate): Promise<void> {
  const label = `${entry.name}的生日`;
  await useAnniversaryStore.getState().create({
    title: label,
    target_date: entry.targetDate,
    rules: ['yearly'],
    color: '#f43f5e',
    category: 'birthday',
    calendar: 'solar',
    sub_account_id: null,
  });
  const [, month, day] = entry.targetDate.split('-').map(Number);
  await useReminderStore.getState().create({
    content: label,
    trigger_at: nextBirthdayReminderAt(month, day),
    recurrence: 'yearly',
    advance_days: [1],
  });
}

export function BirthdayImportDialog({ onClose }: { onClose: () => void }) {
  const [list, setList] = useState<BirthdayCandidate[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [imported, setImported] = useState<number | null>(null);
  const [error, setError] = useState('');
  const checkedCount = list?.filter((e) => e.checked).length ?? 0;

  const pick = async () => {
    setBusy(true);
    setError('');
    const contacts = await pickBirthdayContacts();
    if (contacts.length === 0) {
      setError('没有选到含生日的联系人（或已取消选择）');
    } else {
      const entries: BirthdayCandidate[] = [];
      for (const c of contacts) {
        const parsed = parseContactBirthday(c.birthday);
        if (parsed) entries.push({ name: c.name, ...parsed, checked: true });
      }
      setList(entries);
    }
    setBusy(false);
  };

  const runImport = async () => {
    if (!list || checkedCount === 0) return;
    setBusy(true);
    setError('');
    let count = 0;
    try {
      for (const entry of list.filter((e) => e.checked)) {
        await importBirthday(entry);
        count += 1;
      }
      setImported(count);
    } catch (e) {
      const message = e instanceof Error ? e.message : '';
      setError(message !== '' ? message : '导入失败，请重试');
    } finally {
      setBusy(false);
    }
  };

  const setAll = (checked: boolean) => setList((l) => l?.map((e) => ({ ...e, checked })) ?? l);
  const toggle = (index: number) => setList((l) => l?.map((e, i) => (i === index ? { ...e, checked: !e.checked } : e)) ?? l);
  const errorLine = error !== '' ? <p className="text-center text-sm text-red-500" role="alert">{error}</p> : null;

  let body;
  if (imported !== null) {
    body = (
      <div className="flex flex-col items-center gap-2 py-2 text-center">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-brand-50 text-brand-600">
          <Icon name="check" size={22} />
        </div>
        <p className="text-sm font-medium text-slate-800">已导入 {imported} 个生日纪念日</p>
        <p className="text-xs text-slate-500">每年周年自动倒数，并各带一条提前 1 天的提醒。</p>
        <button type="button" className="btn btn-primary mt-2 w-full py-2.5" onClick={onClose}>
          完成
        </button>
      </div>
    );
  } else if (list === null) {
    body = (
      <div className="flex flex-col items-center gap-2 py-2 text-center">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-slate-100 text-slate-500">
          <Icon name="user" size={22} />
        </div>
        <p className="text-sm font-medium text-slate-800">从通讯录批量导入生日</p>
        <p className="text-xs leading-5 text-slate-500">将打开系统联系人选择器，仅读取你主动勾选的联系人；生成「每年」重复的生日纪念日。</p>
        {errorLine}
        <button type="button" className="btn btn-primary mt-2 w-full py-2.5" disabled={busy} onClick={pick}>
          {busy ? '打开选择器…' : '选择联系人'}
        </button>
      </div>
    );
  } else {
    body = (
      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between text-xs text-slate-500">
          <span>
            共 {list.length} 个生日 · 已勾选 {checkedCount} 个
          </span>
          <span className="flex gap-2">
            <button type="button" className="text-brand-600" onClick={() => setAll(true)}>
              全选
            </button>
            <button type="button" className="text-slate-500" onClick={() => setAll(false)}>
              清空
            </button>
          </span>
        </div>
        <ul className="max-h-80 space-y-1 overflow-y-auto">
          {list.map((entry, i) => (
            <li key={`${entry.name}-${i}`}>
              <label
                className={`flex min-h-11 cursor-pointer items-center gap-2 rounded-lg px-2 text-sm ${entry.checked ? 'bg-brand-50' : ''}`}
                data-birthday-row=""
              >
                <input type="checkbox" checked={entry.checked} onChange={() => toggle(i)} />
                <span className="min-w-0 flex-1 truncate text-slate-800">{entry.name}的生日</span>
                {entry.yearMissing ? <span className="badge">仅月日</span> : null}
                <span className="text-xs text-slate-500 nums">{entry.targetDate.slice(5).replace('-', '/')}</span>
              </label>
            </li>
          ))}
        </ul>
        {errorLine}
        <button type="button" className="btn btn-primary w-full py-2.5" disabled={busy || checkedCount === 0} onClick={runImport}>
          {busy ? '导入中…' : `导入 ${checkedCount} 个生日`}
        </button>
        <p className="text-center text-xs text-slate-400">每个生日建一条「每年」纪念日 + 一条提醒。</p>
      </div>
    );
  }

  return (
    <DialogFrame title={title} onClose={onClose} widthClass="max-w-sm">
      {body}
    </DialogFrame>
  );
}
