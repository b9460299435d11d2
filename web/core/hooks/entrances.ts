// The page's editor entrances (see editorEntrance), one per kind an editor opens.
import type { ClassConfigRecord, TaskRecord } from '../db/types';
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useAuthStore } from '../stores/authStore';
import { emptyClassConfig, useClassConfigStore, type SettingClash } from '../stores/classConfigStore';
import { useClassStore } from '../stores/classStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { findTask, useTaskStore, type TasksByDate } from '../stores/taskStore';
import { byId, entranceOver, type EditorEntrance } from './editorEntrance';

/** A save of the timetable settings the server did not store: `clashes` names the settings both sides changed. */
export class SettingsNotStored extends Error {
  constructor(readonly clashes: SettingClash[]) {
    super('not stored');
  }
}

/** The one configuration's name in its editor, whatever id the server gave it. */
const CLASS_CONFIG = 'class_config';
const named = new WeakMap<ClassConfigRecord, ClassConfigRecord>();
let unsaved: ClassConfigRecord | null = null;

/** The stored configuration (the empty default before there is one), under the editor's name for it. */
function classConfigNow(): ClassConfigRecord {
  let config = useClassConfigStore.getState().config;
  if (!config) {
    const userId = useAuthStore.getState().userId;
    const user = typeof userId === 'string' ? userId : '';
    if (unsaved?.user_id !== user) unsaved = emptyClassConfig(user);
    config = unsaved;
  }
  let shown = named.get(config);
  if (!shown) named.set(config, (shown = { ...config, id: CLASS_CONFIG }));
  return shown;
}

/**
 * The timetable settings: saved through their own endpoint, which merges the settings changed
 * onto the newest version; a refusal leaves the draft as typed (SettingsNotStored).
 */
const classConfig: EditorEntrance<ClassConfigRecord> = {
  kind: 'class_config',
  read: (id) => (id === CLASS_CONFIG ? classConfigNow() : undefined),
  subscribe: (listener) => useClassConfigStore.subscribe(listener),
  async editFrom(opened, patch) {
    // The settings changed, each from the value the editor opened; the rest as stored now.
    const store = useClassConfigStore.getState();
    const touched = Object.keys(patch) as Array<keyof ClassConfigRecord>;
    const from = { ...(store.config ?? opened), ...Object.fromEntries(touched.map((field) => [field, opened[field]])) };
    const result = await store.save({ ...from, ...patch }, from, new Set(touched));
    if (result.conflict) throw new SettingsNotStored(result.clashes);
    // The endpoint's reply is what the store holds now.
    return { stored: classConfigNow(), question: null };
  },
};

/** The task read last and the day it was found on. */
let taskFound: { id: string; day: string } | null = null;

/**
 * A task wherever it is held (another device may move it to another day), looked for first on
 * the day it was last found on: an open editor reads its task at every change of the store and
 * every draw, and a walk over every day held (10,000 tasks) took 1.5-5 ms a read in WebKitGTK,
 * some 15 ms of each save.
 */
function taskWherever(byDate: TasksByDate, id: string): TaskRecord | undefined {
  const task = findTask(byDate, id, taskFound?.id === id ? taskFound.day : undefined);
  if (task) taskFound = { id, day: task.date };
  return task;
}

export const entrances = {
  task: entranceOver('task', useTaskStore, (s, id) => taskWherever(s.tasksByDate, id)),
  note: entranceOver('note', useNoteStore, (s, id) => byId(s.notes, id)),
  anniversary: entranceOver('anniversary', useAnniversaryStore, (s, id) => byId(s.anniversaries, id)),
  reminder: entranceOver('reminder', useReminderStore, (s, id) => byId(s.reminders, id)),
  habit: entranceOver('habit', useHabitStore, (s, id) => byId(s.habits, id)),
  class: entranceOver('class', useClassStore, (s, id) => byId(s.classes, id)),
  classConfig,
};

/** The id the timetable settings are opened by. */
export const classConfigId = CLASS_CONFIG;
