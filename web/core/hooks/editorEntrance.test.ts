// Every editor reaches its record through its kind's entrance and the one hook over it: no editor
// reads its record from a store, hands a record to the hook, or saves through a store itself, and
// none closes on a save's promise alone: it closes on `saveToEnd`, once its draft has handed on
// what was typed during the save too. No other screen clears or writes a field, moves an
// editor's selection, writes a setting or closes on a save's, a create's or a request's promise
// alone either: it does so through the settle of `useTypedDuringSave`, which keeps what the user
// typed or picked while the work ran, or once an editor's `saveToEnd` has saved what was typed
// into it. Those screens are found in the sources, not named.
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

const WRITES_AFTER_AWAIT = 'writes a field, a selection or a setting, or closes, on a promise alone';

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

/** An awaited editor's `saveToEnd`: what follows it comes once what was typed into the editor is saved. */
const SAVED_TO_END = /\bawait\s+(?:\w+\(\s*)?\w+\.saveToEnd\(\)/;

/**
 * Whether a component, after awaiting a write or a request (or in its `then`) other than through a
 * settle (or an editor's `saveToEnd`), writes what the user types into or picks, or closes. A field is a state
 * drawn as an input's value; an editor is the state naming the record a `useOpenedVersion` opens
 * (its selection); a setting is a store's action the component holds as `update…` or `set…`, or
 * one called on a store's state; closing is `onClose()` or a `close…()`. A field, a selection or
 * a setting written once the answer is in would replace what the user changed meanwhile.
 * Awaiting a removal is left out: what is removed takes its typing with it.
 */
function writesAfterAwait(code: string): boolean {
  const setters = new Map([...code.matchAll(/const \[(\w+), (set\w+)\] = useState\b/g)].map((m) => [m[2], m[1]]));
  const fields = new Set([...code.matchAll(/\b(?:value|checked)=\{(\w+)/g)].map((m) => m[1]));
  const editors = new Set([...code.matchAll(/useOpenedVersion\(\s*entrances\.\w+,\s*(\w+)/g)].map((m) => m[1]));
  const settings = [...code.matchAll(/const (\w+) = use\w+Store\(\(\w+\) => \w+\.(?:update|set)\w*\)/g)].map((m) => m[1]);
  const storeSetting = /\buse\w+Store\.getState\(\)\.(?:update|set)\w*\(/;
  if (fields.size === 0 && editors.size === 0 && settings.length === 0 && !storeSetting.test(code)) return false;
  const settles = [...code.matchAll(/const (\w+) = useTypedDuringSave\(/g)].map((m) => m[1]);
  const writers = [...[...setters].filter(([, state]) => fields.has(state) || editors.has(state)).map(([setter]) => setter), ...settings];
  const writing = [
    /\bonClose\(\)/,
    /\bclose\w*\(/,
    storeSetting,
    ...writers.map((name) => new RegExp(String.raw`\b${name}\(`)),
  ];
  for (const found of code.matchAll(/\bawait\s+|\.then\(/g)) {
    const at = found.index + found[0].length;
    const awaited = code.slice(at, at + 200);
    if (/^[\w.()]*?\b(?:remove|delete)\w*\(|^\w+\(\s*\w+\.saveToEnd\(\)|^\w+\.saveToEnd\(\)/.test(awaited)) continue;
    const settle = settles.find((name) => awaited.startsWith(`${name}(`));
    const after = settle ? pastParens(code, at + settle.length) : at;
    const rest = restOfBlock(code, after).split(SAVED_TO_END)[0];
    if (writing.some((pattern) => pattern.test(rest))) return true;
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
    if (writesAfterAwait(code)) out.push(`${file}: ${WRITES_AFTER_AWAIT}`);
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
      // A selection moved, a field filled or a setting written once a create or a request ends.
      ['features/q/Q.tsx', "const [selectedId, setSelectedId] = useState('');\n  const editor = useOpenedVersion(entrances.note, selectedId, form);\n  await useNoteStore.getState().create(draft);\n  if (created) setSelectedId(created.id);"],
      ['location/r/R.tsx', "const update = useDisplaySettingsStore((s) => s.updateDisplaySettings);\n  const { city } = await locateCity();\n  update({ weatherCity: city });"],
      ['features/s/S.tsx', "const [topic, setTopic] = useState('');\n  const text = await suggest();\n  setTopic(text);\n  <input value={topic} />"],
      ['screens/t/T.tsx', "const list = await fetchLists();\n  useFilterStore.getState().setChosen(list[0]);"],
      ['features/w/W.tsx', "const [name, setName] = useState('');\n  fetchDefaults().then((d) => setName(d.name));\n  <input value={name} />"],
      // Moved once what was typed into the editor is saved, or written through a settle: none.
      ['features/u/U.tsx', "const [selectedId, setSelectedId] = useState('');\n  const editor = useOpenedVersion(entrances.note, selectedId, form);\n  await useNoteStore.getState().create(draft);\n  await editor.saveToEnd();\n  setSelectedId(created.id);"],
      ['location/v/V.tsx', "const update = useDisplaySettingsStore((s) => s.updateDisplaySettings);\n  const settle = useTypedDuringSave(city);\n  await settle(() => locateCity(), { untyped: (found) => update({ weatherCity: found.city }) });\n  setMessage('');"],
    ]);
    expect(otherWays(fixture)).toEqual([
      'features/notes/NotesPage.tsx: saves through a store',
      'features/a/A.tsx: reads a record of a store by its id',
      'features/b/B.tsx: opens the hook on something other than an entrance',
      'screens/c/C.tsx: holds a draft session of its own',
      "features/e/E.tsx: closes on a save's promise alone",
      "screens/f/F.tsx: closes on a save's promise alone",
      "features/g/G.tsx: closes on a save's promise alone",
      `screens/i/I.tsx: ${WRITES_AFTER_AWAIT}`,
      `account/j/J.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/k/K.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/l/L.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/p/P.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/q/Q.tsx: ${WRITES_AFTER_AWAIT}`,
      `location/r/R.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/s/S.tsx: ${WRITES_AFTER_AWAIT}`,
      `screens/t/T.tsx: ${WRITES_AFTER_AWAIT}`,
      `features/w/W.tsx: ${WRITES_AFTER_AWAIT}`,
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
