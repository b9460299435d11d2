// Any bytes as a push body, through the real push and pull on a real database: every reply is
// JSON, and each record the push answers with is spliced into it byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app.h"
#include "sync/pull.h"
#include "sync/records.h"

using namespace merivane::server;

namespace {

// A temporary database with one user and one device, inserted directly so that no sign-up or
// sign-in is needed. The session must carry the same ids as those rows, since push and pull act in
// its name.
struct Fixture {
  std::string dir;
  std::unique_ptr<App> app;
  Session session;
  Fixture() {
    // A writable array, because `mkdtemp` replaces the X characters in place.
    char tmpl[] = "/tmp/merivane-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    Config c;
    c.db_path = std::string(dir) + "/server.sqlite";
    c.outbox_dir = std::string(dir) + "/outbox";
    c.pwhash_ops = 1;
    c.pwhash_mem_kib = 8;
    app = std::make_unique<App>(c);
    app->store.write([](Db& w) {
      w.exec("INSERT INTO users (id, email_norm, email, username, pw_hash, verified, role, "
             "disabled, created_at) VALUES ('u1', 'f@z.cn', 'f@z.cn', 'f', 'x', 1, 'user', 0, 1)");
      w.exec("INSERT INTO devices (id, user_id, client_device_id, device_name, device_type, "
             "last_active_at, revoked, watermark, created_at) "
             "VALUES ('d1', 'u1', 'c1', 'n', 'web', 1, 0, 0, 1)");
    });
    session.user_id = "u1";
    session.device_id = "d1";
    session.email = "f@z.cn";
    session.username = "f";
    session.role = "user";
  }
  ~Fixture() {
    // The application must let go of its database before the folder is deleted; a member's own
    // destruction would come only after this body.
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void must_be_object(const std::string& text) {
  // With exceptions turned off, a syntax error yields a discarded value, which becomes an abort
  // the fuzzer can report.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) std::abort();
}

// The reply's `data` text, whole, in pieces or streamed.
std::string data_of(Reply r) {
  if (!r.pieces.empty()) {
    std::string text;
    for (const auto& piece : r.pieces) text += piece;
    return text;
  }
  if (!r.stream) return r.raw;
  std::string text;
  // Each call appends to `text` and returns true once the reply is complete.
  while (!r.stream(text)) {
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process, so records pushed by one input are still there for later ones.
  static Fixture f;
  std::string raw(reinterpret_cast<const char*>(data), size);
  MemoryAccount memory;
  // An `ApiError` is a valid refusal of the input; any other exception escapes and counts as a
  // crash.
  try {
    json body = parse_body(raw, "application/json", memory);
    std::string pushed = data_of(push_records(*f.app, f.session, body, memory));
    must_be_object(pushed);
    must_be_object(
        data_of(pull_records(*f.app, memory, f.session, json::parse(R"({"since":0})"))));
  } catch (const ApiError&) {
  }
  return 0;
}
