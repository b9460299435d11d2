// The account screens the calendar page shows in its header and over its content. They live
// with the account screens, which the calendar screens never import: the page shell hands
// them to the page (AppShell), so a page rendered on its own simply goes without them.
import type { ComponentType } from 'react';

export interface AccountMenuProps {
  username: string | null;
  /** Accepted and unused: the menu has no entry of its own for administrators. */
  isAdmin?: boolean;
  onChangePassword: () => void;
  onLogout: () => void;
}

export interface AccountParts {
  AccountMenu?: ComponentType<AccountMenuProps>;
  ChangePasswordDialog?: ComponentType<{ onClose: () => void }>;
  WorkspaceSwitcher?: ComponentType;
}
