// Every field of a request head that code of the server or of its libraries reads, at every
// length a head can give it, and the one field that asks for parts of a reply (Range). However
// a field is shaped, the server answers (a refusal included), stays up for the next client and
// keeps within the memory the README states. Memory is the server process's own, from /proc.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server_harness.h"
#include "web_root.h"

using mt::RawConnection;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 30s;
constexpr int64_t kMiB = 1024;       // in KiB, as the process reports memory
constexpr size_t kHeadLimit = 64 * 1024;  // ConnectionLimits::max_head

// `prefix` followed by `unit` repeated, cut to exactly `length` bytes (at least the prefix).
std::string value_of(const std::string& prefix, const std::string& unit, size_t length) {
  std::string v = prefix;
  while (v.size() < length) v += unit;
  v.resize(std::max(length, prefix.size()));
  // A value ends with no whitespace or separator left hanging.
  while (v.size() > 1 && (v.back() == ' ' || v.back() == ',' || v.back() == ';')) v.back() = 'a';
  return v;
}

std::string head_with(const std::string& method, const std::string& path, const std::string& field,
                      const std::string& value, const std::string& body) {
  std::string head = method + " " + path + " HTTP/1.1\r\n";
  if (field != "Host") head += "Host: 127.0.0.1\r\n";
  head += field + ": " + value + "\r\n";
  if (!body.empty() && field != "Content-Length") {
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return head + "\r\n" + body;
}

Response ask(int port, const std::string& request) {
  RawConnection c(port);
  if (!c.send_all(request)) return {};
  return c.read_reply(kBound);
}

std::string script() { return mt::page_files().back().second; }

}  // namespace

// Each field the server, cpp-httplib or the routes read, with the request that has it read.
TEST(HeadFields, EveryFieldAtEveryLengthIsAnsweredWithinTheStatedMemory) {
  mt::TempWebRoot web(mt::page_files());
  TestServer s({"--web-root", web.path()});
  const std::string multipart_body =
      "--b\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nx\r\n--b--\r\n";
  const struct {
    const char* field;
    std::string prefix, unit;
    const char* method;
    std::string path;
    std::string body;
  } cases[] = {
      {"Range", "bytes=", "0-,", "GET", mt::kScriptPath, ""},
      {"Range", "bytes=", "0-,", "GET", "/api/v1/settings/public", ""},
      {"Range", "bytes=", "1-1,", "GET", mt::kScriptPath, ""},
      {"If-Range", "\"", "e", "GET", mt::kScriptPath, ""},
      {"Accept-Encoding", "", "gzip, br, deflate, ", "GET", mt::kScriptPath, ""},
      {"Accept-Encoding", "", "br, ", "GET", "/api/v1/settings/public", ""},
      {"Content-Type", "multipart/form-data; boundary=", "b", "POST", "/api/v1/auth/login",
       multipart_body},
      {"Content-Type", "application/json; ", "a=b; ", "POST", "/api/v1/auth/login", "{}"},
      {"Content-Length", "", "0", "GET", "/api/v1/settings/public", ""},
      {"Transfer-Encoding", "", "gzip, chunked, ", "POST", "/api/v1/auth/login", ""},
      {"Connection", "", "keep-alive, upgrade, ", "GET", "/api/v1/settings/public", ""},
      {"Expect", "", "100-continue, ", "POST", "/api/v1/auth/login", "{}"},
      {"Content-Encoding", "", "identity, ", "POST", "/api/v1/auth/login", "{}"},
      {"Authorization", "Bearer ", "a", "GET", "/api/v1/devices", ""},
      {"Authorization", "Basic ", "YQ==", "GET", "/api/v1/settings/public", ""},
      {"Origin", "http://", "a", "GET", "/api/v1/settings/public", ""},
      {"Cookie", "", "a=b; ", "GET", "/api/v1/settings/public", ""},
      {"Host", "", "a", "GET", "/api/v1/settings/public", ""},
      {"X-Forwarded-For", "", "10.0.0.1, ", "POST", "/api/v1/auth/login", "{}"},
      {"Access-Control-Request-Private-Network", "", "true", "OPTIONS", "/api/v1/sync/push", ""},
      {"User-Agent", "", "Mozilla/5.0 ", "GET", "/", ""},
  };
  // Every status a head of these fields may get: a reply, a refusal of the head or of the body,
  // a login without a valid one. Never none (a crash, a worker lost) and never a failure.
  const std::set<int> answered = {200, 204, 206, 400, 401, 411, 413, 415, 416, 431};
  constexpr int kRepeats = 12;
  for (const auto& c : cases) {
    const size_t base = head_with(c.method, c.path, c.field, "", c.body).size() - c.body.size();
    for (size_t length : {size_t{1}, size_t{1024}, size_t{16 * 1024}, kHeadLimit - base}) {
      SCOPED_TRACE(std::string(c.field) + " on " + c.method + " " + c.path + ", " +
                   std::to_string(length) + " bytes");
      const std::string request =
          head_with(c.method, c.path, c.field, value_of(c.prefix, c.unit, length), c.body);
      ASSERT_LE(request.size() - c.body.size(), kHeadLimit);
      // Many at once, each on a connection of its own.
      std::vector<std::unique_ptr<RawConnection>> conns;
      for (int i = 0; i < kRepeats; ++i) {
        conns.push_back(std::make_unique<RawConnection>(s.port()));
        conns.back()->send_all(request);
      }
      for (auto& conn : conns) {
        Response r = conn->read_reply(kBound);
        ASSERT_TRUE(answered.count(r.status))
            << "status " << r.status << " " << r.body.substr(0, 200);
        if (r.status == 200 && std::string(c.path) == mt::kScriptPath) {
          EXPECT_EQ(r.body.size(), mt::kScriptBytes) << "the file is sent once, whole";
        }
      }
      ASSERT_EQ(ask(s.port(), mt::http_request("GET", "/api/v1/settings/public")).status, 200)
          << "the server no longer serves";
    }
  }
  if (mt::own_server_build()) {
    EXPECT_LE(s.peak_rss_kib(), mt::kStatedPeakMiB * kMiB);
  }
}

// Range is read for the page's files alone: one range, or a few that do not overlap, are sent as
// asked; anything else gets the whole file, once; a range wholly past the end gets 416.
TEST(Ranges, OnlyAFewRangesThatDoNotOverlapAreSentAsAsked) {
  mt::TempWebRoot web(mt::page_files());
  TestServer s({"--web-root", web.path()});
  const std::string file = script();
  const std::string size = std::to_string(file.size());
  auto repeated = [](const std::string& unit, int n) {
    std::string out = "bytes=";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + unit;
    return out;
  };
  std::string eight = "bytes=";
  for (int i = 0; i < 8; ++i) {
    eight += (i ? "," : "") + std::to_string(i * 1000) + "-" + std::to_string(i * 1000 + 9);
  }
  std::string nine = eight + ",9000-9009";
  const struct {
    const char* name;
    std::string path, range;
    int status;
    // Partial: the ranges sent, as (first, last); empty for the whole file or an envelope.
    std::vector<std::pair<size_t, size_t>> parts;
  } cases[] = {
      {"one range", mt::kScriptPath, "bytes=0-99", 206, {{0, 99}}},
      {"a range running past the end", mt::kScriptPath, "bytes=1236990-2000000", 206,
       {{1236990, 1236999}}},
      {"a suffix", mt::kScriptPath, "bytes=-10", 206, {{1236990, 1236999}}},
      {"three apart, in the order asked", mt::kScriptPath, "bytes=500-509, 0-9,-5", 206,
       {{500, 509}, {0, 9}, {1236995, 1236999}}},
      {"eight apart", mt::kScriptPath, eight, 206,
       {{0, 9}, {1000, 1009}, {2000, 2009}, {3000, 3009}, {4000, 4009}, {5000, 5009}, {6000, 6009},
        {7000, 7009}}},
      {"nine", mt::kScriptPath, nine, 200, {}},
      {"64 copies of the whole file", mt::kScriptPath, repeated("0-", 64), 200, {}},
      {"two that overlap", mt::kScriptPath, "bytes=0-99,50-149", 200, {}},
      {"a range that cannot be read", mt::kScriptPath, "bytes=9-1", 200, {}},
      {"another unit", mt::kScriptPath, "items=0-1", 200, {}},
      {"wholly past the end", mt::kScriptPath, "bytes=" + size + "-", 416, {}},
      {"on the API", "/api/v1/settings/public", "bytes=0-1", 200, {}},
      {"20,000 on the API", "/api/v1/settings/public", repeated("0-", 20000), 200, {}},
      {"20,000 on a file", mt::kScriptPath, repeated("0-", 20000), 200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = ask(s.port(), mt::http_request("GET", c.path, "", "Range: " + c.range + "\r\n"));
    ASSERT_EQ(r.status, c.status) << r.body.substr(0, 200);
    if (c.path == "/api/v1/settings/public") {
      EXPECT_TRUE(r.j.is_object() && r.j.contains("data")) << r.body.substr(0, 200);
    } else if (c.status == 200) {
      EXPECT_TRUE(r.body == file) << "not the whole file once: " << r.body.size() << " bytes";
    } else if (c.status == 416) {
      EXPECT_EQ(r.header("Content-Range"), "bytes */" + size);
    } else if (c.parts.size() == 1) {
      auto [first, last] = c.parts.front();
      EXPECT_EQ(r.header("Content-Range"), "bytes " + std::to_string(first) + "-" +
                                               std::to_string(last) + "/" + size);
      EXPECT_TRUE(r.body == file.substr(first, last - first + 1));
    } else {
      const std::string type = r.header("Content-Type");
      const std::string tag = "multipart/byteranges; boundary=";
      ASSERT_EQ(type.rfind(tag, 0), 0u) << type;
      const std::string boundary = type.substr(tag.size());
      std::string expected;
      for (auto [first, last] : c.parts) {
        expected += "--" + boundary + "\r\nContent-Type: text/javascript; charset=utf-8\r\n" +
                    "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                    "/" + size + "\r\n\r\n" + file.substr(first, last - first + 1) + "\r\n";
      }
      expected += "--" + boundary + "--\r\n";
      EXPECT_EQ(r.body, expected);
    }
    ASSERT_EQ(ask(s.port(), mt::http_request("GET", "/api/v1/settings/public")).status, 200)
        << "the server no longer serves";
  }
}
