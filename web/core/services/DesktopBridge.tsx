// Desktop host bridge (close-to-quit, quick-add hot key and its event). Renders nothing.
export function DesktopBridge(): null {
  return null;
}
