// Accounts, mailed codes and device sessions: the storage side of the auth routes.
#pragma once

#include <optional>
#include <string>

#include "http/api.h"
#include "store/db.h"

namespace merivane::server {

struct App;

struct UserRow {
  std::string id, email_norm, email, username, pw_hash, role;
  bool verified = false;
  bool disabled = false;
};

std::optional<UserRow> find_user_by_email(Db& db, const std::string& email_norm);
std::optional<UserRow> find_user_by_id(Db& db, const std::string& id);

// --- codes: 6 digits, stored hashed, 10 minutes, 5 wrong tries, single use ---

// Inside a write: makes and stores a new code and returns it for send_code. Throws 429 when the
// address had one in the last minute or ten in the last day.
std::string issue_code(Db& w, const std::string& email_norm, const std::string& purpose);
// After the write that issued it: mails the code. When the mail is not taken the code and its
// place in the send limits are taken back (so the user may ask again at once) and the failure
// goes on, its text holding no code.
void send_code(App& app, const std::string& email, const std::string& email_norm,
               const std::string& purpose, const std::string& code);
// Inside a write: true when `code` is the live code (which is then used up). A wrong try counts;
// after five wrong tries the code is dead, the right one included.
bool check_code(Db& w, const std::string& email_norm, const std::string& purpose,
                const std::string& code);

// --- device sessions and tokens ---

struct DeviceInfo {
  std::string client_id, name, type;
};

// Reads and checks device_id / device_name / device_type of a login or verify body.
DeviceInfo device_info_from(const json& body);

// Inside a write: the device record of (user, installation), new or reused, with fresh tokens.
// Returns the SessionPayload.
json open_session(Db& w, App& app, const UserRow& user, const DeviceInfo& device);

// Bearer lookup; nullopt when the token is unknown, expired or its device revoked.
std::optional<Session> authenticate(App& app, const std::string& access_token);

// Inside a write made for a bearer request, before it stores anything: throws 401 when the token
// that authorised the request has been revoked since authenticate() let it in (its device taken
// offline, its tokens dropped by a password change, a reset or a new login). Revocations are
// writes too, so once one has answered no write it shut out can store anything.
void require_live_session(Db& w, const Session& s);

// Inside a write: revokes devices of a user (all, or all but `keep`) and deletes their tokens.
void revoke_devices(Db& w, const std::string& user_id, const std::string& keep);

}  // namespace merivane::server
