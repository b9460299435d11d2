// Owns Ctrl+K / ⌘K on the whole window, wherever the focus is, also inside the palette's own
// field, and shows the palette while the store's flag is set (it survives a remount).
import { useEffect } from 'react';
import { useUiStore } from '../../core/stores/uiStore';
import { ErrorBoundary } from '../ui/ErrorBoundary';
import { CommandPalette } from './CommandPalette';

export function isPaletteShortcut(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'key'>): boolean {
  return (e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K');
}

export function CommandPaletteHost() {
  const open = useUiStore((s) => s.commandOpen);
  const close = useUiStore((s) => s.closeCommand);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteShortcut(e)) return;
      e.preventDefault();
      const ui = useUiStore.getState();
      if (ui.commandOpen) ui.closeCommand();
      else ui.openCommand();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return open ? (
    <ErrorBoundary place="dialog" overlay onClose={close}>
      <CommandPalette />
    </ErrorBoundary>
  ) : null;
}
