// The state of one opened import dialog: the chosen file's preview, the ticks, the ids of the
// records this device already holds, and the run. Nothing of it outlives the dialog.
import { useCallback, useMemo, useRef, useState } from 'react';
import { getRepository } from '../../core/db/repository';
import { adoptBackupRecords, checkImportRules, parseImportText, type ImportPreview } from '../../core/files';
import { useAuthStore } from '../../core/stores/authStore';
import { useClassConfigStore } from '../../core/stores/classConfigStore';
import { isPresent, runImport, taskOfDraft, type ImportOutcome } from './importRun';

export interface ImportProgress {
  done: number;
  total: number;
}

async function readPresentIds(): Promise<Set<string>> {
  const repo = getRepository();
  const lists = await Promise.all([repo.allTasks(), repo.allAnniversaries(), repo.allReminders(), repo.allNotes(), repo.allClasses()]);
  return new Set(lists.flatMap((list) => list.map((record) => record.id)));
}

export type ImportState = ReturnType<typeof useImport>;

export function useImport() {
  const [fileName, setFileName] = useState('');
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState('');
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [importing, setImporting] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);
  const [presentIds, setPresentIds] = useState<ReadonlySet<string>>(new Set());
  // True while the present ids of the shown backup are being read: a run started before they
  // are known would queue present records again without a base, over newer local versions.
  const [readingPresent, setReadingPresent] = useState(false);
  // The state lags a render behind a fast second confirm; the ref does not.
  const running = useRef(false);
  // Bumped by every chosen file, so a slow read for an earlier file cannot touch a later one.
  const choice = useRef(0);

  const chooseFile = useCallback(
    async (file: File) => {
      const mine = ++choice.current;
      setMessage('');
      setOutcome(null);
      let next: ImportPreview;
      try {
        // Another account's records are read as this account's own, under the ids they take here,
        // and judged by the rules the server and the timetable apply to them there.
        const adopted = await adoptBackupRecords(parseImportText(await file.text()), useAuthStore.getState().userId ?? '');
        next = checkImportRules(adopted, useClassConfigStore.getState().config, taskOfDraft);
      } catch {
        if (mine === choice.current) setMessage('读取文件失败');
        return;
      }
      if (mine !== choice.current) return;
      if (next.fatal) {
        setPreview(null);
        setMessage(next.fatal);
        return;
      }
      const backup = next.source === 'json';
      setFileName(file.name);
      setPreview(next);
      setTicked(new Set(next.items.filter((item) => !item.error && !isPresent(item, presentIds)).map((item) => item.key)));
      if (!backup) return;
      setReadingPresent(true);
      try {
        const ids = await readPresentIds();
        if (mine !== choice.current) return;
        setPresentIds(ids);
        const presentKeys = new Set(next.items.filter((item) => isPresent(item, ids)).map((item) => item.key));
        setTicked((keys) => new Set([...keys].filter((key) => !presentKeys.has(key))));
      } catch {
        // Unreadable database: the rows stay ticked as they are; writing them meets the same
        // database and ends in failure lines, not in silent overwrites.
      } finally {
        if (mine === choice.current) setReadingPresent(false);
      }
    },
    [presentIds],
  );

  const toggle = useCallback((key: string) => {
    setTicked((keys) => {
      const next = new Set(keys);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, []);

  const selectAll = useCallback(() => {
    setTicked(new Set((preview?.items ?? []).filter((item) => !item.error).map((item) => item.key)));
  }, [preview]);

  const clearAll = useCallback(() => setTicked(new Set()), []);

  const confirm = useCallback(async () => {
    if (!preview || running.current) return;
    running.current = true;
    setImporting(true);
    setMessage('');
    const total = preview.items.filter((item) => ticked.has(item.key)).length;
    setProgress({ done: 0, total });
    try {
      const result = await runImport(preview.items, ticked, presentIds, (done) => setProgress({ done, total }));
      setOutcome(result);
      setConfirmOpen(false);
    } finally {
      running.current = false;
      setImporting(false);
      setProgress(null);
    }
  }, [preview, ticked, presentIds]);

  const counts = useMemo(() => {
    const items = preview?.items ?? [];
    return {
      errors: items.filter((item) => item.error !== undefined).length,
      present: items.filter((item) => isPresent(item, presentIds)).length,
    };
  }, [preview, presentIds]);

  return {
    fileName,
    preview,
    ticked,
    message,
    confirmOpen,
    importing,
    progress,
    outcome,
    presentIds,
    readingPresent,
    counts,
    chooseFile,
    toggle,
    selectAll,
    clearAll,
    openConfirm: () => setConfirmOpen(true),
    cancelConfirm: () => {
      if (!running.current) setConfirmOpen(false);
    },
    confirm,
  };
}
