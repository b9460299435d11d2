#include "stored_read_shapes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "sync_fixtures.h"

namespace mt {
namespace {

using namespace std::chrono_literals;

constexpr int kWideNames = 31000;
constexpr int kListTasks = 100;
// 85,000 empty lists: 255 KB of text, some seven MiB once read whole.
constexpr int kEmptyLists = 85000;

// `count` tasks ("list-0", …) whose content is a list of 85,000 empty lists: more values than a
// push may bring in 255 KB, so they are written into the stored records directly, as an older
// server could have stored them.
void store_tasks_of_empty_lists(TestServer& s, const Account& a, int count) {
  for (int first = 0; first < count; first += 50) {
    std::vector<json> tasks;
    for (int i = first; i < std::min(first + 50, count); ++i) {
      tasks.push_back(make_task("list-" + std::to_string(i), "x", ""));
    }
    ASSERT_EQ(s.post("/sync/push", one_batch("tasks", tasks), a.access).status, 200);
  }
  s.sql("UPDATE records SET json = json_set(json, '$.content', json('[' || "
        "replace(hex(zeroblob(" +
        std::to_string(kEmptyLists - 1) +
        ")), '00', '[],') || '[]]')) WHERE kind = 'task' AND id LIKE 'list-%'");
}

// `count` tasks of 250 KB of text each.
void store_tasks_of_text(TestServer& s, const Account& a, int count) {
  for (int first = 0; first < count; first += 50) {
    std::vector<json> tasks;
    for (int i = first; i < std::min(first + 50, count); ++i) {
      tasks.push_back(make_task("text-" + std::to_string(i), "周会" + std::string(250000, 'x'), ""));
    }
    ASSERT_EQ(s.post("/sync/push", one_batch("tasks", tasks), a.access).status, 200);
  }
}

// Sends `count` requests at once, each from a thread of its own; their replies in order.
std::vector<Response> at_once(int count, const std::function<Response(int)>& send) {
  std::vector<Response> replies(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&, i] { replies[i] = send(i); });
  for (auto& t : threads) t.join();
  return replies;
}

// A client that waits as long as a loaded machine may take to read a few hundred large records
// for each of many requests at once.
httplib::Client patient_client(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(600, 0);
  return c;
}

Response get_with(int port, const std::string& path, const std::string& token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return reply_of(patient_client(port).Get(path, headers));
}

// Pushes held part way through their 16 MiB bodies, as many as the budget takes: each holds the
// 15 MiB it was sent until closed.
std::vector<std::unique_ptr<RawConnection>> stall_pushes(const TestServer& s, const Account& a,
                                                         int count) {
  const std::string head = "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " + a.access +
                           "\r\nContent-Type: application/json\r\nContent-Length: 16777216\r\n\r\n";
  const std::string part(15u << 20, ' ');
  std::vector<std::unique_ptr<RawConnection>> conns;
  std::vector<const RawConnection*> sent;
  for (int i = 0; i < count; ++i) {
    conns.push_back(std::make_unique<RawConnection>(s.port()));
    conns.back()->send_all(head);
    conns.back()->send_all(part);
    sent.push_back(conns.back().get());
  }
  EXPECT_TRUE(server_read_all(s.port(), sent, 60s)) << "the server never read the bodies";
  return conns;
}

// Every reply is served or refused for want of room (503); with room to spare, some are served.
void expect_answered(const std::vector<Response>& replies, const char* what, bool room) {
  int served = 0;
  for (const Response& r : replies) {
    EXPECT_TRUE(r.status == 200 || r.status == 503) << what << " " << r.status << " "
                                                    << r.body.substr(0, 200);
    served += r.status == 200 ? 1 : 0;
  }
  if (room) {
    EXPECT_GT(served, 0) << "no " << what << " was served";
  }
}

// 16 weekly summaries at once over 100 tasks of 255 KB of empty lists, with the budget full of
// pushes stalled in their bodies: what the summaries read is held from the budget beside them.
// Which of them find room, if any, depends on how their reads interleave: all may be refused.
void summaries_beside_stalled_pushes(TestServer& s) {
  Account a = s.create_account();
  store_tasks_of_empty_lists(s, a, kListTasks);
  reset_peak(s);
  auto stalled = stall_pushes(s, a, 16);
  expect_answered(at_once(16, [&](int) { return weekly_summary(s.port(), a.access); }),
                  "weekly summary", false);
}

// Weekly summaries at once over 100 tasks of 255 KB of empty lists and four of 31,000 names, on
// a server of 64 workers.
void stored_reads_on_64_workers(TestServer& s) {
  Account a = s.create_account();
  store_tasks_of_empty_lists(s, a, kListTasks);
  store_tasks_of_many_names(s, a, 4);
  reset_peak(s);
  expect_answered(at_once(16, [&](int) { return weekly_summary(s.port(), a.access); }),
                  "weekly summary", true);
}

// 64 weekly summaries at once, each reading 100 tasks of 250 KB, on 64 reader connections:
// each reader keeps some of the pages it read.
void summaries_on_64_readers(TestServer& s) {
  Account a = s.create_account();
  store_tasks_of_text(s, a, kListTasks);
  reset_peak(s);
  expect_answered(at_once(64, [&](int) { return weekly_summary(s.port(), a.access); }),
                  "weekly summary", true);
}

// 32 weekly summaries and 32 calendar feeds at once over 100 tasks of 255 KB of empty lists, on
// a server of 64 workers: the feed picks its fields out of each record in the database, whose
// working memory grows with the record's values.
void summaries_and_feeds_on_64_workers(TestServer& s) {
  Account a = s.create_account();
  store_tasks_of_empty_lists(s, a, kListTasks);
  const std::string feed = new_feed_token(s, a);
  reset_peak(s);
  std::vector<Response> replies = at_once(64, [&](int i) {
    return i % 2 == 0 ? weekly_summary(s.port(), a.access) : calendar_feed(s.port(), feed);
  });
  expect_answered(replies, "weekly summary or calendar feed", true);
}

// 64 searches at once, each finding all 100 tasks of 255 KB of empty lists (their content's
// text holds "[]"), on a server of 64 workers: the database sorts the records it finds and
// matches each one's content.
void searches_on_64_workers(TestServer& s) {
  Account a = s.create_account();
  store_tasks_of_empty_lists(s, a, kListTasks);
  reset_peak(s);
  expect_answered(at_once(64, [&](int) {
                    return get_with(s.port(), "/api/v1/search?q=%5B%5D&limit=100", a.access);
                  }),
                  "search", true);
}

}  // namespace

json many_names_object() {
  static const std::string kChars =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const size_t n = kChars.size();
  json object = json::object();
  // Appended as they are: every name differs, and looking each up first takes n squared.
  auto& names = object.get_ref<json::object_t&>();
  for (size_t i = 0; i < kWideNames; ++i) {
    names.emplace_back(std::string{kChars[i / (n * n) % n], kChars[i / n % n], kChars[i % n]}, 0);
  }
  return object;
}

void store_tasks_of_many_names(TestServer& s, const Account& a, int count) {
  const json content = many_names_object();
  for (int i = 0; i < count; ++i) {
    json task = make_task("wide-" + std::to_string(i), "", "");
    task["content"] = content;
    Response r = push_one(s, a.access, "tasks", task);
    if (r.status != 200) throw std::runtime_error("storing a task of many names: " + r.body);
  }
}

Response weekly_summary(int port, const std::string& token) {
  return reply_of(patient_client(port).Post(
      "/api/v1/ai/weekly-summary", {{"Authorization", "Bearer " + token}}, "{}", "application/json"));
}

Response calendar_feed(int port, const std::string& feed_token) {
  return get_with(port, "/api/v1/feed/" + feed_token + ".ics", "");
}

std::string new_feed_token(TestServer& s, const Account& a) {
  return s.post("/feed/token", json::object(), a.access).j["data"]["token"].get<std::string>();
}

std::vector<MemoryShape> stored_read_loads() {
  return {
      {.name = "16 weekly summaries over 100 tasks of 255 KB, the budget full of stalled pushes",
       .load = summaries_beside_stalled_pushes,
       .large_reads = true},
      {.name = "16 weekly summaries over 255 KB lists and 31,000 names on 64 workers",
       .load = stored_reads_on_64_workers,
       .flags = {"--threads", "64"},
       .large_reads = true},
      {.name = "64 weekly summaries over 100 tasks of 250 KB on 64 readers",
       .load = summaries_on_64_readers,
       .flags = {"--threads", "64", "--readers", "64"},
       .large_reads = true},
      {.name = "32 weekly summaries and 32 feeds over 255 KB lists on 64 workers",
       .load = summaries_and_feeds_on_64_workers,
       .flags = {"--threads", "64"},
       .large_reads = true},
      {.name = "64 searches finding 100 tasks of 255 KB lists on 64 workers",
       .load = searches_on_64_workers,
       .flags = {"--threads", "64"},
       .large_reads = true},
  };
}

}  // namespace mt
