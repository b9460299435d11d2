// A database the server cannot use for a while (a backup holding its write lock) fails the
// requests that meet it, each alone, at whatever stage they meet it: the token check a large
// body waits for, with its write of the device's activity, or a route. The server lives, and
// serves them once the lock is gone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "server_harness.h"
#include "sync_fixtures.h"

using mt::json;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

// Another process's connection holding the database's write lock for as long as it lives, as
// `sqlite3 … ".backup …"` or any writer does.
class HeldWriteLock {
 public:
  explicit HeldWriteLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot take the write lock");
    }
  }
  ~HeldWriteLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// A push of one task whose body is about `size` bytes.
std::string push_of_size(const std::string& id, size_t size) {
  return mt::one_batch("tasks", {mt::make_task(id, std::string(size - 400, 'x'), "")}).dump();
}

}  // namespace

TEST(DatabaseTrouble, AHeldWriteLockFailsEachRequestAloneAndTheServerLives) {
  TestServer s;
  mt::Account a = s.create_account();
  struct {
    const char* name;
    size_t body;
  } cases[] = {
      // Over what a client without a token may send: its token is checked from the head, before
      // the body is read, and the check notes the device's activity (a write).
      {"a push of 6 KB, its token checked from its head", 6000},
      // Within it: the route checks the token and stores the push.
      {"a push of 3 KB, its token checked by its route", 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "under-lock-" + std::to_string(c.body);
    const std::string request = mt::http_request(
        "POST", "/api/v1/sync/push", push_of_size(id, c.body),
        "Authorization: Bearer " + a.access + "\r\n");
    // The device was last seen long ago: this request's check writes its activity.
    s.sql("UPDATE devices SET last_active_at = 0");
    {
      HeldWriteLock lock(s.db_path());
      mt::RawConnection c1(s.port());
      ASSERT_TRUE(c1.send_all(request));
      // Answered once the server's wait for the lock runs out (seconds), the lock still held.
      Response r = c1.read_reply(60s);
      EXPECT_EQ(r.status, 503) << r.body;
      r.j = json::parse(r.body, nullptr, false);
      ASSERT_TRUE(r.j.is_object()) << r.body;
      EXPECT_EQ(r.j.value("error_code", ""), "BUSY");
      EXPECT_EQ(r.j.value("message", ""), "服务器繁忙，请稍后重试");
    }
    EXPECT_EQ(s.get("/settings/public").status, 200) << "the server is gone";
    mt::RawConnection again(s.port());
    ASSERT_TRUE(again.send_all(request));
    EXPECT_EQ(again.read_reply(60s).status, 200);
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + id + "'"), 1);
  }
}
