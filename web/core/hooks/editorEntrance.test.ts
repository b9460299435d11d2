// @vitest-environment node
// Every editor reaches its record through its kind's entrance and the one hook over it: no editor
// reads its record from a store, hands a record to the hook, or saves through a store itself, and
// none closes on a save's promise alone: it closes on `saveToEnd`, once its draft has handed on
// what was typed during the save too. No other screen clears a field or closes on a save's, a
// create's or a request's promise alone either: it does so through the settle of
// `useTypedDuringSave`, which keeps what was typed while the work ran. Those screens are found in
// the sources, not named.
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

const CLEARS_AFTER_AWAIT = 'clears a field or closes on a promise alone';

/** The index just past the parenthesis that closes the one open at `open`. */
function pastParens(code: string, open: number): number {
  let depth = 0;
  for (let i = open; i < code.length; i += 1) {
    if (code[i] === '(') depth += 1;
    else if (code[i] === ')' && --depth === 0) return i + 1;
  }
  return code.length;
}

/**
 * The code from `from` to the end of the function it stands in: out of a loop, a branch or a
 * try block it goes on after it.
 */
function restOfBlock(code: string, from: number): string {
  let depth = 0;
  for (let i = from; i < code.length; i += 1) {
    if (code[i] === '{') depth += 1;
    else if (code[i] === '}' && --depth < 0) {
      if (/^\}\s*[;,)]/.test(code.slice(i))) return code.slice(from, i);
      depth = 0;
    }
  }
  return code.slice(from);
}

/**
 * Whether a component, after awaiting a write or a request other than through a settle (or an
 * editor's `saveToEnd`), clears a field the user types into or closes. A field is a state drawn
 * as an input's value; an editor is the state naming the record a `useOpenedVersion` opens;
 * closing is `onClose()`, a `close…()` or setting an editor's state to none. Awaiting a removal
 * is left out: what is removed takes its typing with it.
 */
function clearsAfterAwait(code: string): boolean {
  const setters = new Map([...code.matchAll(/const \[(\w+), (set\w+)\] = useState\b/g)].map((m) => [m[2], m[1]]));
  const fields = new Set([...code.matchAll(/\b(?:value|checked)=\{(\w+)/g)].map((m) => m[1]));
  const editors = new Set([...code.matchAll(/useOpenedVersion\(\s*entrances\.\w+,\s*(\w+)/g)].map((m) => m[1]));
  if (fields.size === 0 && editors.size === 0) return false;
  const settles = [...code.matchAll(/const (\w+) = useTypedDuringSave\(/g)].map((m) => m[1]);
  const empty = String.raw`(?:''|""|null|undefined|\[\]|new Set\(\))`;
  const clearing = [...setters]
    .filter(([, state]) => fields.has(state) || editors.has(state))
    .map(([setter]) => new RegExp(String.raw`\b${setter}\(\s*${empty}\s*\)`));
  const closing = [/\bonClose\(\)/, /\bclose\w*\(/, ...clearing];
  for (const found of code.matchAll(/\bawait\s+/g)) {
    const at = found.index + found[0].length;
    const awaited = code.slice(at, at + 200);
    if (/^[\w.()]*?\b(?:remove|delete)\w*\(|^\w+\(\s*\w+\.saveToEnd\(\)|^\w+\.saveToEnd\(\)/.test(awaited)) continue;
    const settle = settles.find((name) => awaited.startsWith(`${name}(`));
    const after = settle ? pastParens(code, at + settle.length) : at;
    if (closing.some((pattern) => pattern.test(restOfBlock(code, after)))) return true;
  }
  return false;
}

/** "file: what it does" for every other way in `sources` outside the entrances and the stores. */
function otherWays(sources: ReadonlyMap<string, string>): string[] {
  const out: string[] = [];
  for (const [file, source] of sources) {
    if (file.startsWith('core/stores/') || file.startsWith('core/hooks/')) continue;
    const code = source.replace(/\/\/.*$/gm, '');
    for (const [what, pattern] of OTHER_WAYS) if (pattern.test(code)) out.push(`${file}: ${what}`);
    if (clearsAfterAwait(code)) out.push(`${file}: ${CLEARS_AFTER_AWAIT}`);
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
      // Fields cleared, or the screen closed, once a create or a request ends.
      ['screens/i/I.tsx', "const [text, setText] = useState('');\n  const add = async () => {\n    try {\n      for (const day of days) {\n        await useTaskStore.getState().createTask(day, text);\n      }\n    } catch {\n      return;\n    }\n    setText('');\n  };\n  <input value={text} />"],
      ['account/j/J.tsx', "const [email, setEmail] = useState('');\n  await invite(id, email.trim());\n  setSent(true);\n  setEmail('');\n  <input value={email} />"],
      ['features/k/K.tsx', "const [title, setTitle] = useState('');\n  await store().create({ title });\n  onClose();\n  <input value={title} />"],
      ['features/l/L.tsx', "const [opening, setForm] = useState(null);\n  const editor = useOpenedVersion(entrances.class, opening?.id, form);\n  await useClassStore.getState().create(fields);\n  setForm(null);"],
      // Through a settle, on an editor's saveToEnd, after a removal, or with nothing typed into: none.
      ['features/m/M.tsx', "const [name, setName] = useState('');\n  const settle = useTypedDuringSave(name);\n  await settle(() => store().create({ name }), { untyped: () => setName('') });\n  setBusy(false);\n  <input value={name} />"],
      ['features/n/N.tsx', "const [id, setId] = useState(null);\n  const editor = useOpenedVersion(entrances.note, id, form);\n  await editor.saveToEnd();\n  setId(null);\n  await useNoteStore.getState().remove(id);\n  setId('');"],
      ['account/o/O.tsx', "if ((await run()) === 'saved') onClose();"],
      ['features/p/P.tsx', "const [name, setName] = useState('');\n  const settle = useTypedDuringSave(name);\n  await settle(() => store().create({ name }), { untyped: () => undefined });\n  setName('');\n  <input value={name} />"],
    ]);
    expect(otherWays(fixture)).toEqual([
      'features/notes/NotesPage.tsx: saves through a store',
      'features/a/A.tsx: reads a record of a store by its id',
      'features/b/B.tsx: opens the hook on something other than an entrance',
      'screens/c/C.tsx: holds a draft session of its own',
      "features/e/E.tsx: closes on a save's promise alone",
      "screens/f/F.tsx: closes on a save's promise alone",
      "features/g/G.tsx: closes on a save's promise alone",
      `screens/i/I.tsx: ${CLEARS_AFTER_AWAIT}`,
      `account/j/J.tsx: ${CLEARS_AFTER_AWAIT}`,
      `features/k/K.tsx: ${CLEARS_AFTER_AWAIT}`,
      `features/l/L.tsx: ${CLEARS_AFTER_AWAIT}`,
      `features/p/P.tsx: ${CLEARS_AFTER_AWAIT}`,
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
