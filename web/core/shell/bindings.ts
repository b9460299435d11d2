// The four plug-in bindings are separate chunks, each loaded by dynamic import on first use.
export const loadShellHttp = () => import('./http');
export const loadShellDialog = () => import('./dialog');
export const loadShellNotification = () => import('./notification');
export const loadShellFs = () => import('./fs');
