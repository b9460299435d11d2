// The page's editor entrances (see editorEntrance), one per kind an editor opens.
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useClassStore } from '../stores/classStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { findTask, useTaskStore } from '../stores/taskStore';
import { byId, entranceOver } from './editorEntrance';

export const entrances = {
  // Wherever the task is held: another device may move it to another day.
  task: entranceOver('task', useTaskStore, (s, id) => findTask(s.tasksByDate, id)),
  note: entranceOver('note', useNoteStore, (s, id) => byId(s.notes, id)),
  anniversary: entranceOver('anniversary', useAnniversaryStore, (s, id) => byId(s.anniversaries, id)),
  reminder: entranceOver('reminder', useReminderStore, (s, id) => byId(s.reminders, id)),
  habit: entranceOver('habit', useHabitStore, (s, id) => byId(s.habits, id)),
  class: entranceOver('class', useClassStore, (s, id) => byId(s.classes, id)),
};
