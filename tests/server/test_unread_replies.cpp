// Replies streamed from stored rows (a calendar feed, a history, a search, a pull) asked for by
// clients that read none of them, until the memory budget is full, each refusal asked for again
// at once: the requests that meet the full budget while their rows are read fail alone, and
// the database connection they read on goes back to the others as it came, so the server lives
// and logs no misuse of the database and no broken heap.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::json;
using mt::RawConnection;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

constexpr auto kRun = 15s;
constexpr int kTasks = 400;

struct UnreadCase {
  const char* name;
  // Asking at once: enough that the budget (or the share they count in) is full.
  int clients;
  // Whether they fill it within the run, so that some are refused: a search matches every
  // stored task's text, and a thousand of them take longer than the run to be answered.
  bool fills;
  // The request of the i-th client, with the server's accounts and the feed link in hand.
  std::function<std::string(int i)> request;
};

// Keeps `c.clients` requests for `c` open and unread for `kRun`: a reply of 200 is left where it
// is, one refused (or a connection the server closed) is asked for again on a new connection.
// Returns how many were asked for in all.
int ask_and_never_read(const TestServer& s, const UnreadCase& c) {
  struct Client {
    std::unique_ptr<RawConnection> conn;
    bool parked = false;  // answered 200 and left unread
  };
  auto open = [&](int i) {
    Client client{std::make_unique<RawConnection>(s.port())};
    // A client that takes a few KiB and then nothing: the kernel keeps little of each reply.
    int small = 4096;
    setsockopt(client.conn->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    client.conn->send_all(c.request(i));
    return client;
  };
  std::vector<Client> clients;
  int asked = 0;
  // A server built with a sanitizer is several times slower: fewer clients take it through the
  // same roads (the requests it answers and those it refuses) in the run's time.
  const int count = mt::own_server_build() ? c.clients : std::min(c.clients, 200);
  for (int i = 0; i < count; ++i, ++asked) clients.push_back(open(i));
  const auto end = std::chrono::steady_clock::now() + kRun;
  while (std::chrono::steady_clock::now() < end) {
    bool any = false;
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[i];
      if (client.parked || !client.conn->readable()) continue;
      any = true;
      if (client.conn->peeked_status() == 200) {
        client.parked = true;
        continue;
      }
      // Refused, or closed: asked again at once.
      client = open(asked++);
    }
    if (!any) clients.front().conn->readable(10ms);
  }
  return asked;
}

// Whether GET /settings/public is answered 200 within a minute, asked again after each time-out.
bool answers_in_time(TestServer& s) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    try {
      if (s.get("/settings/public").status == 200) return true;
    } catch (const std::runtime_error&) {
      // No reply within the client's time-out: asked again.
    }
  }
  return false;
}

std::string last_lines(const std::string& log) {
  return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

// What a server whose heap or database connections were broken logs before it ends.
const char* const kBrokenSigns[] = {"misuse", "double free", "corrupted", "free():",
                                    "malloc():", "Segmentation"};

class UnreadReplies : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }

  // One account of 400 tasks of `bytes` each (a feed and a pull of 400 times that); with
  // `history`, each task also has a version of that size in history (the list shows 200).
  static Account account_of_large_tasks(TestServer& s, size_t bytes, bool history) {
    Account a = s.create_account();
    EXPECT_TRUE(mt::store_tasks(s, a.access, kTasks, bytes, a.user_id));
    if (history) {
      EXPECT_TRUE(mt::store_tasks(s, a.access, kTasks, bytes - 1, a.user_id));
    }
    return a;
  }

  static std::string bearer(const Account& a) { return "Authorization: Bearer " + a.access + "\r\n"; }

  // Runs the case and checks the server is there, serves, and logged nothing of a broken heap.
  static void run_case(TestServer& s, const UnreadCase& c) {
    SCOPED_TRACE(c.name);
    try {
      int asked = ask_and_never_read(s, c);
      // A server built with a sanitizer may read too slowly to fill it within the run.
      if (c.fills && mt::own_server_build()) {
        EXPECT_GT(asked, c.clients) << "the budget never filled: nothing was refused";
      }
      // Its clients gone, the server still works through the requests they left; it answers
      // once a worker is free.
      EXPECT_TRUE(answers_in_time(s)) << "GET /settings/public was never answered";
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the server is gone: " << e.what() << "\n" << last_lines(s.stderr_text());
    }
    const std::string log = s.stderr_text();
    for (const char* sign : kBrokenSigns) {
      EXPECT_EQ(log.find(sign), std::string::npos) << sign << " in the server's log:\n"
                                                   << last_lines(log);
    }
  }
};

}  // namespace

TEST_F(UnreadReplies, AFeedLinkAskedForByManyWhoNeverReadLeavesTheServerWhole) {
  TestServer s;
  // A feed of some 16 MiB.
  Account a = account_of_large_tasks(s, 40000, false);
  const std::string token =
      s.post("/feed/token", json::object(), a.access).j["data"]["token"].get<std::string>();
  run_case(s, {"feed", 200, true, [&](int) {
                 return mt::http_request("GET", "/api/v1/feed/" + token + ".ics");
               }});
}

// History, search and pull count in their account's share, each reply for the piece it keeps:
// two accounts, on 1,000 connections at once, fill what all shares may hold. Each reply is
// streamed (a pull of some 4 MiB, a history of 2 MiB, a search of 1 MiB), stored in pushes
// small enough for a server built with a sanitizer to take in a client's time.
TEST_F(UnreadReplies, HistoriesSearchesAndPullsOfTwoAccountsNeverReadLeaveTheServerWhole) {
  TestServer s;
  const Account accounts[] = {account_of_large_tasks(s, 10000, true),
                              account_of_large_tasks(s, 10000, true)};
  const UnreadCase cases[] = {
      {"history", 1000, true,
       [&](int i) {
         return mt::http_request("GET", "/api/v1/history", "", bearer(accounts[i % 2]));
       }},
      {"search", 1000, false,
       [&](int i) {
         return mt::http_request("GET", "/api/v1/search?q=xxxx&limit=100", "",
                                 bearer(accounts[i % 2]));
       }},
      {"pull", 1000, true,
       [&](int i) {
         return mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})",
                                 bearer(accounts[i % 2]));
       }},
  };
  for (const UnreadCase& c : cases) run_case(s, c);
}
