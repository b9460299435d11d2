// @vitest-environment node
// Every editor reaches its record through its kind's entrance and the one hook over it: no editor
// reads its record from a store, hands a record to the hook, or saves through a store itself, and
// none closes on a save's promise alone: it closes on `saveToEnd`, once its draft has handed on
// what was typed during the save too.
import { describe, expect, it } from 'vitest';
import { pageSources } from '../testing/pageSources';

/** The editors, each with the entrance it opens its records through. */
const EDITORS: Readonly<Record<string, string>> = {
  'screens/dayPanel/DayTaskPanel.tsx': 'task',
  'features/notes/NotesPage.tsx': 'note',
  'features/countdown/CountdownEditor.tsx': 'anniversary',
  'features/reminders/RemindersDialog.tsx': 'reminder',
  'features/habits/HabitsDialog.tsx': 'habit',
  'features/timetable/TimetablePage.tsx': 'class',
  'features/timetable/TimetableConfigDialog.tsx': 'classConfig',
};

/** What an editor may not do, each with the pattern that finds it in a source. */
const OTHER_WAYS: ReadonlyArray<readonly [string, RegExp]> = [
  ['saves through a store', /\.editFrom\b|\beditFrom\s*[(:]/],
  ['holds a draft session of its own', /\bOpenedDraft\b/],
  ['reads a record of a store by its id', /\(\s*\w+\s*:\s*string\s*\)\s*=>\s*(?:use\w+Store\.getState\(\)|findTask\()/],
  ['opens the hook on something other than an entrance', /useOpenedVersion\(\s*(?!entrances\.\w+\s*,)/],
  ['closes on a save\'s promise alone', /\bawait\s+(?:\w+\()?[\w.]+\.save\(\)|\.save\(\)\s*\.then\(/],
];

/** "file: what it does" for every other way in `sources` outside the entrances and the stores. */
function otherWays(sources: ReadonlyMap<string, string>): string[] {
  const out: string[] = [];
  for (const [file, source] of sources) {
    if (file.startsWith('core/stores/') || file.startsWith('core/hooks/')) continue;
    for (const [what, pattern] of OTHER_WAYS) if (pattern.test(source.replace(/\/\/.*$/gm, ''))) out.push(`${file}: ${what}`);
  }
  return out;
}

describe('the editors\' one entrance', () => {
  it('names each other way of reading or saving a record', () => {
    const fixture = new Map([
      ['features/notes/NotesPage.tsx', "await useNoteStore.getState().editFrom(opened, changes);"],
      ['features/a/A.tsx', "const stored = (id: string) => useHabitStore.getState().habits.find((h) => h.id === id);"],
      ['features/b/B.tsx', "const editor = useOpenedVersion(stored ?? editing, read, form);"],
      ['screens/c/C.tsx', "const draft = new OpenedDraft(record, fields, read);"],
      ['features/d/D.tsx', "const editor = useOpenedVersion(entrances.note, selectedId, form);"],
      ['features/e/E.tsx', "await editor.save();\n      onClose();"],
      ['screens/f/F.tsx', "await beforeCatchUp(editor.save());\n    closeEdit();"],
      ['features/g/G.tsx', "renamer.save().then(() => setRenaming(null));"],
      ['features/h/H.tsx', "await editor.saveToEnd();\n      onClose();\n    editor.save().catch(() => undefined);"],
      ['core/stores/noteStore.ts', "editFrom: (opened, patch) => writes.editFrom(opened, patch),"],
    ]);
    expect(otherWays(fixture)).toEqual([
      'features/notes/NotesPage.tsx: saves through a store',
      'features/a/A.tsx: reads a record of a store by its id',
      'features/b/B.tsx: opens the hook on something other than an entrance',
      'screens/c/C.tsx: holds a draft session of its own',
      "features/e/E.tsx: closes on a save's promise alone",
      "screens/f/F.tsx: closes on a save's promise alone",
      "features/g/G.tsx: closes on a save's promise alone",
    ]);
  });

  it('no page source reads or saves a record but through it', () => {
    expect(otherWays(pageSources())).toEqual([]);
  });

  it('every editor opens its records through its kind\'s entrance', () => {
    const sources = pageSources();
    const opening = [...sources].filter(([file, source]) => !file.startsWith('core/hooks/') && /\buseOpenedVersion\(/.test(source));
    expect(Object.fromEntries(opening.map(([file, source]) => [file, /useOpenedVersion\(\s*entrances\.(\w+)/.exec(source)?.[1]]))).toEqual(EDITORS);
  });
});
