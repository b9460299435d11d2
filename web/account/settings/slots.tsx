// Dialogs of the settings menu that other screens provide. Until a screen exists its entry
// here opens nothing; the screen then replaces the import in SettingsMenu.tsx and its entry
// here is deleted.

interface CloseProps {
  onClose: () => void;
}

export function ImportDialog(_props: CloseProps): null {
  return null;
}
