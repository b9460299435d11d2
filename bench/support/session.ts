// The session a bench page signs in with (what the auth store's loginWithTokens takes), for
// an account the driver logged in on the server.
import type { SessionPayload } from '../../web/core/api/auth';
import type { TestAccount } from '../../web/e2e/support/account';

export function pageSession(acct: TestAccount): SessionPayload {
  return {
    user_id: acct.userId, username: acct.username, role: acct.role,
    device_id: acct.deviceId, access_token: acct.accessToken, refresh_token: acct.refreshToken,
  };
}
