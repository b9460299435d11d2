// Dialogs of the settings menu that other screens provide. Until a screen exists its entry
// here opens nothing; the screen then replaces the import in SettingsMenu.tsx and its entry
// here is deleted.

interface CloseProps {
  onClose: () => void;
}

/** The history of every record (no filter). */
export function HistoryDialog(_props: CloseProps): null {
  return null;
}

export function ImportDialog(_props: CloseProps): null {
  return null;
}
