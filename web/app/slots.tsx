// Places in the app frame whose screens are not written yet. Each stays an empty stand-in
// until its screen exists; the screen then replaces the import in AppShell.tsx and its
// entry here is deleted.

export function CommandPaletteHost(): null {
  return null;
}
