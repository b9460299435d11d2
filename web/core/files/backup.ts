// The JSON backup: every live record of the local database in one file.
import { getRepository } from '../db/repository';
import type {
  AnniversaryRecord,
  ClassConfigRecord,
  ClassRecord,
  FocusRecord,
  HabitRecord,
  NoteRecord,
  ReminderRecord,
  TaskRecord,
  WorkspaceRecord,
} from '../db/types';
import { exportFileName } from './fileName';
import { saveTextFile, type SaveResult } from './saveFile';

/** The backup file; the key order here is the order in the file. */
export interface BackupFile {
  /** YYYY-MM-DDTHH:MM:SS.sssZ */
  exported_at: string;
  tasks: TaskRecord[];
  anniversaries: AnniversaryRecord[];
  reminders: ReminderRecord[];
  notes: NoteRecord[];
  class_schedules: ClassRecord[];
  class_config: ClassConfigRecord | null;
  sub_accounts: WorkspaceRecord[];
  habits: HabitRecord[];
  focus_sessions: FocusRecord[];
}

/** Reads every live record of every workspace; fails when any read fails. */
export async function buildBackup(now: Date = new Date()): Promise<BackupFile> {
  const repo = getRepository();
  const [
    tasks,
    anniversaries,
    reminders,
    notes,
    classSchedules,
    classConfig,
    subAccounts,
    habits,
    focusSessions,
  ] = await Promise.all([
    repo.allTasks(),
    repo.allAnniversaries(),
    repo.allReminders(),
    repo.allNotes(),
    repo.allClasses(),
    repo.getClassConfig(),
    repo.allSubAccounts(),
    repo.allHabits(),
    repo.allFocusSessions(),
  ]);
  return {
    exported_at: now.toISOString(),
    tasks,
    anniversaries,
    reminders,
    notes,
    class_schedules: classSchedules,
    class_config: classConfig ?? null,
    sub_accounts: subAccounts,
    habits,
    focus_sessions: focusSessions,
  };
}

/** The file's text: two-space indented JSON. */
export function backupText(backup: BackupFile): string {
  return JSON.stringify(backup, null, 2);
}

export async function exportBackupJson(): Promise<SaveResult> {
  const text = backupText(await buildBackup());
  return saveTextFile(exportFileName('json'), text, 'application/json');
}
