import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { loadShellDialog, loadShellFs, loadShellHttp, loadShellNotification } from './core/shell/bindings';
import { shellInternals } from './core/shell/invoke';
import './screens/styles/index.css';
import { checkCompositing } from './screens/ui/softwareCompositing';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);

// Whether the page is drawn on the CPU, which leaves the blur beneath the dialogs out.
checkCompositing();

// Inside the desktop host, warm the plug-in bindings once the page is up.
if (shellInternals()) {
  void Promise.all([loadShellHttp(), loadShellDialog(), loadShellNotification(), loadShellFs()]).catch(() => undefined);
}
