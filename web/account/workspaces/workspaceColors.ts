/** The colours offered for a new workspace; the first is the preset choice. */
export const workspaceColors = ['#0d9488', '#f43f5e', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899', '#6366f1'] as const;

/** How a workspace without a colour is drawn. */
export const noWorkspaceColor = '#94a3b8';

export function workspaceColor(color: string | null | undefined): string {
  return color || noWorkspaceColor;
}
