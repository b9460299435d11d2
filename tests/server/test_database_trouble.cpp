// A database the server cannot use for a while (a backup holding its write lock) fails the
// requests that meet it, each alone, at whatever stage they meet it: the token check a large
// body waits for, or a route. Each writer waits for the lock at most the server's 5 s from its
// arrival however many wait before it, a request that only reads is never held by the note of
// its device's activity, and a stop ends whatever waits. The server lives, and serves them once
// the lock is gone. A database it cannot write at all refuses its start; a log grown beside a
// long read elsewhere is cut back once the read ends.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Another process's read transaction, holding the snapshot it began with for as long as it
// lives, as a backup reading the file does.
class HeldSnapshot {
 public:
  explicit HeldSnapshot(const std::string& path) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM records", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
      sqlite3_finalize(st);
      throw std::runtime_error("cannot begin a read");
    }
    sqlite3_finalize(st);
  }
  ~HeldSnapshot() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  HeldSnapshot(const HeldSnapshot&) = delete;
  HeldSnapshot& operator=(const HeldSnapshot&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// A push of one task whose body is about `size` bytes.
std::string push_of_size(const std::string& id, size_t size) {
  return mt::one_batch("tasks", {mt::make_task(id, std::string(size - 400, 'x'), "")}).dump();
}

struct Timed {
  Response reply;
  double seconds = 0;  // from the request's sending to its reply, or to the wait's end
};

// `request` on a connection of its own, from a thread of its own, waiting `wait` at most for the
// reply.
std::future<Timed> timed(int port, std::string request, std::chrono::seconds wait) {
  return std::async(std::launch::async, [port, request = std::move(request), wait] {
    mt::RawConnection c(port);
    Timed t;
    const auto start = std::chrono::steady_clock::now();
    if (c.send_all(request)) t.reply = c.read_reply(wait);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
  });
}

// How a server started on `db` as the user `uid` (as the test's own when negative) ended, and
// what it printed; one that says it listens is stopped at once.
struct Start {
  std::string output;
  int status = -1;
  bool listened = false;
};

Start start_server_as(int uid, const std::string& db, const std::string& outbox) {
  const std::string bin = mt::server_binary();
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
      _exit(126);
    execl(bin.c_str(), bin.c_str(), "--listen", "127.0.0.1:0", "--db", db.c_str(), "--outbox",
          outbox.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  Start started;
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() >= until || poll(&p, 1, 100) < 0) break;
    if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    started.output.append(buf, static_cast<size_t>(n));
    if (started.output.find("listening on") != std::string::npos) {
      started.listened = true;
      break;
    }
  }
  close(out[0]);
  if (waitpid(pid, &started.status, WNOHANG) != pid) {
    kill(pid, started.listened ? SIGTERM : SIGKILL);
    waitpid(pid, &started.status, 0);
  }
  return started;
}

std::string bearer(const mt::Account& a) { return "Authorization: Bearer " + a.access + "\r\n"; }

}  // namespace

// Another process holds the write lock for longer than any request waits (a backup of 30 s).
// Beside it, one device's 40 requests that only read, each of which would note the device's
// activity, and a dozen pushes and pulls, more than the server ever served one wait after
// another within the page's time. The reads are answered, the note left for later; each
// writer is refused within 10 s of its sending; a visitor's GET is answered meanwhile.
TEST(DatabaseTrouble, AWriteLockHeldElsewhereHoldsEachWriterOnlyItsOwnWait) {
  TestServer s({"--threads", "16"});
  mt::Account a = s.create_account();
  s.sql("UPDATE devices SET last_active_at = 0");
  const std::string push = mt::http_request("POST", "/api/v1/sync/push",
                                            push_of_size("held-push", 1000), bearer(a));
  const std::string pull =
      mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer(a));
  const std::string reads = mt::http_request("GET", "/api/v1/devices", "", bearer(a));
  {
    HeldWriteLock lock(s.db_path());
    std::vector<std::future<Timed>> noting, writers;
    for (int i = 0; i < 40; ++i) noting.push_back(timed(s.port(), reads, 30s));
    for (int i = 0; i < 8; ++i) writers.push_back(timed(s.port(), push, 30s));
    for (int i = 0; i < 4; ++i) writers.push_back(timed(s.port(), pull, 30s));
    Timed visitor = timed(s.port(), mt::http_request("GET", "/api/v1/settings/public"), 20s).get();
    EXPECT_EQ(visitor.reply.status, 200) << "a visitor waited " << visitor.seconds << " s";
    for (auto& f : noting) {
      Timed t = f.get();
      EXPECT_EQ(t.reply.status, 200) << t.reply.body;
      EXPECT_LE(t.seconds, 10) << "a read waited for the note of its device's activity";
    }
    for (auto& f : writers) {
      Timed t = f.get();
      EXPECT_EQ(t.reply.status, 503) << t.reply.body;
      EXPECT_LE(t.seconds, 10) << "a writer waited behind the others' waits";
      t.reply.j = json::parse(t.reply.body, nullptr, false);
      EXPECT_EQ(t.reply.j.is_object() ? t.reply.j.value("error_code", "") : "", "BUSY");
    }
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM devices WHERE last_active_at = 0"), 1)
        << "noted under a lock held elsewhere";
  }
  // Once the lock is gone the note is made by the next request, and writers are served.
  mt::RawConnection after(s.port());
  ASSERT_TRUE(after.send_all(reads));
  EXPECT_EQ(after.read_reply(30s).status, 200);
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM devices WHERE last_active_at = 0"), 0);
  ASSERT_TRUE(after.send_all(push));
  EXPECT_EQ(after.read_reply(30s).status, 200);
}

// A stop while pushes wait for a lock held elsewhere: the server is gone while the lock is
// still held (the harness waits 5 s for it to exit, then kills it).
TEST(DatabaseTrouble, AStopEndsThePushesWaitingForALockHeldElsewhere) {
  TestServer s({"--threads", "24"});
  mt::Account a = s.create_account();
  const std::string push = mt::http_request("POST", "/api/v1/sync/push",
                                            push_of_size("stopped-push", 1000), bearer(a));
  HeldWriteLock lock(s.db_path());
  std::vector<std::unique_ptr<mt::RawConnection>> pushes;
  std::vector<const mt::RawConnection*> sent;
  for (int i = 0; i < 20; ++i) {
    pushes.push_back(std::make_unique<mt::RawConnection>(s.port()));
    ASSERT_TRUE(pushes.back()->send_all(push));
    sent.push_back(pushes.back().get());
  }
  ASSERT_TRUE(mt::server_read_all(s.port(), sent, 30s)) << "the pushes never reached the server";
  const int status = s.stop();
  ASSERT_NE(status, -1) << "the server did not stop while the pushes waited";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DatabaseTrouble, AHeldWriteLockFailsEachRequestAloneAndTheServerLives) {
  TestServer s;
  mt::Account a = s.create_account();
  struct {
    const char* name;
    size_t body;
  } cases[] = {
      // Over what a client without a token may send: its token is checked from the head, before
      // the body is read, where the check would note the device's activity (a write).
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

// A database the server may read but not write would be served until the first push, then fail
// every write with a 500: the start is refused instead, saying which file and why.
TEST(DatabaseTrouble, ADatabaseTheServerCannotWriteRefusesTheStart) {
  namespace fs = std::filesystem;
  char made[] = "/tmp/merivane-read-only-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  {
    TestServer first({}, dir);
    first.create_account();
  }
  const std::string db = dir + "/server.sqlite";
  // Root writes whatever a file's mode says: as root, the server runs as nobody, beside a file
  // root owns, in a folder of nobody's (the files SQLite keeps beside it can be made there).
  int uid = -1;
  if (geteuid() == 0) {
    uid = 65534;
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  } else {
    ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  }
  const Start started = start_server_as(uid, db, dir + "/outbox");
  EXPECT_FALSE(started.listened) << started.output;
  EXPECT_TRUE(WIFEXITED(started.status) && WEXITSTATUS(started.status) == 1)
      << started.status << ": " << started.output;
  EXPECT_NE(started.output.find("cannot write the database " + db), std::string::npos)
      << started.output;
  fs::remove_all(dir);
}

// While another process reads in one snapshot, the write-ahead log cannot be copied back and
// grows with every push; once the read ends, the log is cut back to the 16 MiB the server keeps
// of it (README, "When the database is in trouble") instead of keeping its largest size.
TEST(DatabaseTrouble, TheLogGrownBesideALongReadIsCutBackOnceItEnds) {
  namespace fs = std::filesystem;
  constexpr uintmax_t kKept = 16u << 20;
  TestServer s;
  mt::Account a = s.create_account();
  const std::string wal = s.db_path() + "-wal";
  const std::string filler(4000, 'x');
  {
    HeldSnapshot reading(s.db_path());
    for (int batch = 0; batch < 16; ++batch) {
      std::vector<json> list;
      for (int i = 0; i < 500; ++i)
        list.push_back(mt::make_task("log-" + std::to_string(batch) + "-" + std::to_string(i),
                                     filler, ""));
      ASSERT_EQ(s.post("/sync/push", mt::one_batch("tasks", list), a.access).status, 200);
    }
    ASSERT_GT(fs::file_size(wal), 2 * kKept);
  }
  // Each push's commit wakes the checkpointer, and the first write after a whole checkpoint
  // starts the log over.
  for (int i = 0; i < 100 && fs::file_size(wal) > kKept; ++i) {
    json one = mt::one_batch("tasks", {mt::make_task("after-" + std::to_string(i), "x", "")});
    ASSERT_EQ(s.post("/sync/push", one, a.access).status, 200);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(fs::file_size(wal), kKept);
}
