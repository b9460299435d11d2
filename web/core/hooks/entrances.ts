// The page's editor entrances (see editorEntrance), one per kind an editor opens.
import { useAnniversaryStore } from '../stores/anniversaryStore';
import { useClassStore } from '../stores/classStore';
import { useHabitStore } from '../stores/habitStore';
import { useNoteStore } from '../stores/noteStore';
import { useReminderStore } from '../stores/reminderStore';
import { useTaskStore } from '../stores/taskStore';
import { listEntrance, taskEntrance } from './editorEntrance';

export const entrances = {
  task: taskEntrance(useTaskStore),
  note: listEntrance('note', useNoteStore, (s) => s.notes),
  anniversary: listEntrance('anniversary', useAnniversaryStore, (s) => s.anniversaries),
  reminder: listEntrance('reminder', useReminderStore, (s) => s.reminders),
  habit: listEntrance('habit', useHabitStore, (s) => s.habits),
  class: listEntrance('class', useClassStore, (s) => s.classes),
};
