/*
 * Runs the page's plug-in commands through the router and its permission check, with a fake
 * application that records window calls, dialogs, notifications and listeners. Shell puts router
 * and plug-ins together, and its call() and await() send a command and hand back the reply. An
 * HTTP request goes through three commands sharing one id: fetch creates it, fetch_send gives the
 * response head, and fetch_read_body gives the body in pieces until done. File writing depends on
 * order too, since the save dialog must have returned a path before write_file accepts it.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base64.h"
#include "permissions.h"
#include "platform/core/plugins.h"
#include "platform/core/router.h"
#include "plugins.h"
#include "saved_paths.h"
#include "support/fake_app.h"

namespace mc = merivane::config;
namespace mp = merivane::plugins;
using testing_support::FakeApp;
using testing_support::make_invocation;
using testing_support::RecordingReply;

namespace {

// The shell as the page sees it: the layer's router with the permission check, then the
// plug-ins in start-up order.
class Shell {
 public:
  // sync_origin feeds the permission set, so it decides which remote host the HTTP commands may
  // reach besides loopback.
  explicit Shell(FakeApp& app, std::string sync_origin = "https://sync.example.com")
      : app_(app), perms_(mc::build_page_permissions(sync_origin)), router_(perms_, nullptr) {
    owned_.push_back(std::make_unique<plat::core::AppModulePlugin>());
    for (auto& p : mp::make_core_plugins()) owned_.push_back(std::move(p));
    owned_.push_back(mp::make_http_plugin());
    owned_.push_back(mp::make_notification_plugin());
    owned_.push_back(mp::make_opener_plugin({}));
    owned_.push_back(mp::make_dialog_plugin());
    owned_.push_back(mp::make_fs_plugin());
    // The router is given plain pointers, while owned_ keeps the plug-ins alive for as long as the
    // shell is in use.
    std::vector<plat::Plugin*> plugins;
    for (auto& p : owned_) {
      // Each plug-in is initialised before the router knows it, so no command can reach one that
      // is not ready.
      p->init(app_);
      plugins.push_back(p.get());
    }
    router_.set_plugins(plugins);
  }

  // Routes one command and returns at once; the reply may still be unanswered. Use it for commands
  // that answer directly or to leave one waiting, and await() for the rest.
  std::shared_ptr<RecordingReply> call(const std::string& cmd,
                                       plat::Json args = plat::Json::object(),
                                       std::optional<plat::Bytes> raw = std::nullopt,
                                       std::map<std::string, std::string> headers = {},
                                       std::shared_ptr<plat::Window> window = nullptr,
                                       bool local_page = true) {
    auto reply = std::make_shared<RecordingReply>();
    auto inv = make_invocation(app_, cmd, std::move(args), reply);
    inv.raw = std::move(raw);
    inv.headers = std::move(headers);
    // Without a window argument the one chosen by make_invocation stays in place.
    if (window) inv.window = std::move(window);
    inv.local_page = local_page;
    router_.route(app_, std::move(inv));
    return reply;
  }

  // Calls and runs the loop until the answer arrives.
  std::shared_ptr<RecordingReply> await(const std::string& cmd,
                                        plat::Json args = plat::Json::object()) {
    auto reply = call(cmd, std::move(args));
    // A non-fatal check, because fatal assertions need a function returning void. After a timeout
    // the caller gets an unanswered reply, so it must check value() before using it.
    EXPECT_TRUE(app_.drain_until([&] { return reply->answered(); })) << cmd << " unanswered";
    return reply;
  }

 private:
  FakeApp& app_;
  // Must stay declared before router_: members are initialised in this order, and the router is
  // built from it.
  mc::PagePermissions perms_;
  plat::core::Router router_;
  std::vector<std::unique_ptr<plat::Plugin>> owned_;
};

// A loopback server that records what reaches it.
class EchoServer {
 public:
  EchoServer() {
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::string headers;
      for (const auto& [k, v] : req.headers) headers += k + "=" + v + "\n";
      res.status = 201;
      res.set_header("X-Reply", "yes");
      // Sends back the method, the headers and the body as text, so the test can read what reached
      // the server out of the response.
      res.set_content(req.method + "\n" + headers + "\n" + req.body, "text/plain");
    });
    server_.Put("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 409;
      res.set_content("{\"message\":\"conflict\"}", "application/json");
    });
    server_.Get("/binary", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::string bytes;
      // The pattern repeats every 251 bytes, which fits no power of two: a block of 8192 bytes
      // ends 160 places into the pattern. A lost, repeated or swapped block would therefore break
      // the sequence.
      for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);
      res.set_content(bytes, "application/octet-stream");
    });
    server_.Get("/redirect-out", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The IPv6 loopback address is outside the page's scope, so this redirect must not be
      // followed.
      res.set_redirect("http://[::1]:1/elsewhere");
    });
    server_.Get("/redirect-in", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Stays on the same host and port, so it remains within the scope.
      res.set_redirect("/binary");
    });
    server_.Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_chunked_content_provider(
          "application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            // Keeps the body open, a little at a time, until the client goes away.
            while (!stopping_ && sink.is_writable()) {
              // A failed write is one way to learn that the client has gone, which is why the body
              // trickles instead of pausing.
              if (!sink.write("x", 1)) break;
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Also set when the server itself is stopping, so it says something about the client
            // only while the server is still running.
            client_gone_ = true;
            return false;
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket is bound and listening already, so early requests wait in its backlog.
  }
  ~EchoServer() {
    // Set first, so that an open /stall body ends and the server's threads can finish before the
    // join.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts requests on all routes, including those that only redirect.
  int requests() const { return requests_; }
  bool client_gone() const { return client_gone_; }

 private:
  void record(const httplib::Request&) { ++requests_; }
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> client_gone_{false};
  std::atomic<bool> stopping_{false};
};

// Collects a whole response body. On a failed read it records a test failure and returns what it
// has so far.
std::string body_text(Shell& shell, std::uint64_t rid) {
  std::string all;
  // The bound keeps a body that never reports done from looping forever.
  for (int i = 0; i < 100000; ++i) {
    auto chunk = shell.await("plugin:http|fetch_read_body", {{"rid", rid}});
    if (!chunk->value()) {
      ADD_FAILURE() << "read failed: " << chunk->error().value_or("");
      return all;
    }
    // Pieces travel as base64 inside JSON, so they have to be decoded before they are joined.
    auto bytes = mp::base64_decode((*chunk->value())["data"].get<std::string>());
    all.append(bytes->begin(), bytes->end());
    // Checked after appending, because the piece marked done may carry data as well.
    if ((*chunk->value())["done"].get<bool>()) return all;
  }
  return all;
}

}  // namespace

TEST(HttpPlugin, RequestAndResponseReachThePage) {
  FakeApp app;
  EchoServer server;
  Shell shell(app);

  // The method is given in lower case, and the echoed text below must show it as POST.
  auto rid = shell.await("plugin:http|fetch",
                         {{"method", "post"},
                          {"url", server.url("/echo?q=1")},
                          {"headers", {{"Content-Type", "application/json"}, {"X-Device", "d1"}}},
                          {"body", mp::base64_encode("{\"a\":1}")}});
  ASSERT_TRUE(rid->value()) << rid->error().value_or("");
  // Sending is a step of its own: fetch gave back an id, and the response head comes from here.
  auto head = shell.await("plugin:http|fetch_send", {{"rid", *rid->value()}});
  ASSERT_TRUE(head->value()) << head->error().value_or("");
  const auto h = *head->value();
  EXPECT_EQ(h["status"], 201) << h.dump();
  EXPECT_EQ(h["statusText"], "Created");
  // Headers come as name and value pairs in a list, and the server adds others, so the list is
  // searched rather than compared.
  bool saw_reply_header = false;
  for (const auto& pair : h["headers"])
    saw_reply_header |= pair[0] == "X-Reply" && pair[1] == "yes";
  EXPECT_TRUE(saw_reply_header) << h.dump();

  const auto text = body_text(shell, *rid->value());
  EXPECT_EQ(text.substr(0, 5), "POST\n");
  EXPECT_NE(text.find("Content-Type=application/json"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Device=d1"), std::string::npos) << text;
  // The echo ends with the request body, and {"a":1} is 7 characters long.
  EXPECT_EQ(text.substr(text.size() - 7), "{\"a\":1}");
  // Fully read: the request is gone.
  EXPECT_TRUE(shell.await("plugin:http|fetch_read_body", {{"rid", *rid->value()}})->error());

  // An error status is a response like any other, in the wrapped request form too.
  auto put = shell.await("plugin:http|fetch", {{"clientConfig",
                                                {{"method", "PUT"},
                                                 {"url", server.url("/echo")},
                                                 {"headers", plat::Json::array({{"X-A", "1"}})},
                                                 {"data", plat::Json::array({123, 125})}}}});
  // The wrapped form gives its headers as a list of pairs and its body as byte values: 123 and 125
  // are the two braces.
  ASSERT_TRUE(put->value()) << put->error().value_or("");
  auto put_head = shell.await("plugin:http|fetch_send", {{"rid", *put->value()}});
  ASSERT_TRUE(put_head->value());
  EXPECT_EQ((*put_head->value())["status"], 409);
  EXPECT_EQ(body_text(shell, *put->value()), "{\"message\":\"conflict\"}");

  // Binary bodies arrive intact, also after an in-scope redirect.
  auto bin = shell.await("plugin:http|fetch", {{"url", server.url("/redirect-in")}});
  auto bin_head = shell.await("plugin:http|fetch_send", {{"rid", *bin->value()}});
  ASSERT_TRUE(bin_head->value()) << bin_head->error().value_or("");
  // The status is that of /binary, so the page does not see the redirect in between.
  EXPECT_EQ((*bin_head->value())["status"], 200);
  const auto bytes = body_text(shell, *bin->value());
  ASSERT_EQ(bytes.size(), 300000u);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast is needed because the pattern goes up to 250, and bytes above 127 would compare as
    // negative where char is signed.
    ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251) << i;
  }
}

TEST(HttpPlugin, OutOfScopeIsRefusedWithoutARequest) {
  FakeApp app;
  EchoServer server;
  // Admits only the loopback host by name, so 127.0.0.1 is outside.
  Shell shell(app);
  const auto perms = mc::build_page_permissions("https://sync.example.com");
  mc::CommandScope name_only{{{"http://localhost:*"}}, {}};
  // Called directly, past the router, so the scope given to invoke() is what decides.
  auto plugin = mp::make_http_plugin();
  for (const char* url : {"/echo", "/binary"}) {
    auto reply = std::make_shared<RecordingReply>();
    auto inv = make_invocation(app, "plugin:http|fetch",
                               {{"method", "GET"}, {"url", server.url(url)}}, reply);
    // Returns true although the address is refused: the command was recognised, and the refusal is
    // in the reply.
    EXPECT_TRUE(plugin->invoke(app, "fetch", inv, &name_only));
    ASSERT_TRUE(reply->error());
    EXPECT_NE(reply->error()->find("不在允许范围内"), std::string::npos);
  }
  // Through the real permission scope: other hosts, https to loopback, IPv6 loopback.
  for (const char* url : {"https://other.example.com/", "http://sync.example.com/api/v1",
                          "https://127.0.0.1:1/", "http://[::1]:1/"}) {
    // Uses call() and not await(), so these refusals have to be answered before routing returns.
    auto reply = shell.call("plugin:http|fetch", {{"url", url}});
    ASSERT_TRUE(reply->error()) << url;
  }
  // A redirect that leaves the scope is not followed.
  auto rid = shell.await("plugin:http|fetch", {{"url", server.url("/redirect-out")}});
  auto head = shell.await("plugin:http|fetch_send", {{"rid", *rid->value()}});
  // fetch accepted this address, which is in scope itself; the refusal comes on sending, once the
  // redirect is seen.
  ASSERT_TRUE(head->error());
  EXPECT_NE(head->error()->find("重定向"), std::string::npos) << *head->error();
  // The one request is /redirect-out, so none of the refused addresses before it caused any
  // traffic to the server.
  EXPECT_EQ(server.requests(), 1);
}

TEST(HttpPlugin, CancelStopsTheTransfer) {
  FakeApp app;
  EchoServer server;
  Shell shell(app);
  auto rid = shell.await("plugin:http|fetch", {{"url", server.url("/stall")}});
  ASSERT_TRUE(rid->value());
  const auto id = *rid->value();
  auto head = shell.await("plugin:http|fetch_send", {{"rid", id}});
  ASSERT_TRUE(head->value()) << head->error().value_or("");
  // Read until the body is known to be flowing, then leave one read waiting.
  auto first = shell.await("plugin:http|fetch_read_body", {{"rid", id}});
  ASSERT_TRUE(first->value());
  // The server keeps this body open, so a piece marked done would mean that the transfer had ended
  // early.
  EXPECT_FALSE((*first->value())["done"].get<bool>());
  shell.await("plugin:http|fetch_read_body", {{"rid", id}});
  // Sent with call() so that it may still be waiting when the cancel arrives; await() would run
  // the loop until it was answered.
  auto pending = shell.call("plugin:http|fetch_read_body", {{"rid", id}});

  auto cancel = shell.await("plugin:http|fetch_cancel", {{"rid", id}});
  EXPECT_TRUE(cancel->value());
  // The waiting read is answered either with data that was already on its way or the cancel.
  ASSERT_TRUE(app.drain_until([&] { return pending->answered(); }));
  // The server sees the connection go away.
  ASSERT_TRUE(app.drain_until([&] { return server.client_gone(); }));
  // After the cancel the id no longer serves reads, just as after a body read to its end.
  auto after = shell.await("plugin:http|fetch_read_body", {{"rid", id}});
  EXPECT_TRUE(after->error());

  // Cancelling before the response head rejects the waiting send.
  auto rid2 = shell.await("plugin:http|fetch", {{"url", "http://127.0.0.1:9/"}});
  // Cancels the body before fetch_send was called, and the send that follows must then fail.
  shell.call("plugin:http|fetch_cancel_body", {{"rid", *rid2->value()}});
  auto send2 = shell.await("plugin:http|fetch_send", {{"rid", *rid2->value()}});
  EXPECT_TRUE(send2->error());
}

TEST(FilePlugins, OnlyASavedPathCanBeWritten) {
  FakeApp app;
  Shell shell(app);
  // The admitted paths outlive a Shell, so anything left by an earlier test is cleared to make the
  // first write a real refusal.
  mp::forget_saved_paths();
  const auto dir =
      std::filesystem::temp_directory_path() / ("merivane-fs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The space and the Chinese characters make the path depend on the percent encoding below.
  const auto chosen = (dir / "备份 2026.json").string();
  const auto other = (dir / "other.json").string();

  // Percent-encodes the path byte by byte for use in a header. A space becomes %20, and a
  // character of three UTF-8 bytes becomes three groups, as 备 gives %E5%A4%87.
  auto encode = [](const std::string& path) {
    std::string out;
    // Must be unsigned: isalnum is undefined for negative values, and a sign-extended byte would
    // print more than two hex digits.
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two digits and the terminating zero.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  };
  // The content goes as the raw body and the path in a header, so the JSON arguments stay empty.
  auto write = [&](const std::string& path, const std::string& text) {
    return shell.call("plugin:fs|write_file", plat::Json::object(),
                      plat::Bytes(text.begin(), text.end()), {{"path", encode(path)}});
  };

  // Before any dialog nothing is writable.
  EXPECT_TRUE(write(chosen, "x")->error());
  // The refusal must come before the file is opened, or an empty file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(chosen));

  // A cancelled dialog answers null and admits nothing.
  app.next_dialog_answer.reset();
  auto cancelled = shell.call("plugin:dialog|save", {{"options", {{"defaultPath", "a.json"}}}});
  ASSERT_TRUE(cancelled->value());
  EXPECT_TRUE(cancelled->value()->is_null());
  EXPECT_EQ(app.dialog_requests.back().default_path, "a.json");

  app.next_dialog_answer = chosen;
  auto saved = shell.call("plugin:dialog|save", {{"options", {{"defaultPath", "备份.json"}}}});
  ASSERT_TRUE(saved->value());
  // The dialog answers with the path as a plain string, and returning it is also what admits it
  // for writing.
  EXPECT_EQ(*saved->value(), chosen);

  auto ok = write(chosen, "{\"tasks\":[]}");
  ASSERT_TRUE(ok->value()) << ok->error().value_or("");
  std::ifstream in(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"tasks\":[]}");
  // Overwrites, not appends.
  ASSERT_TRUE(write(chosen, "2")->value());
  // The second write also shows that an admission is not used up by the first.
  std::ifstream in2(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), "2");

  // The second and third entries lead to the chosen file but are spelled differently, and are
  // refused all the same: the text has to match the admitted path. The empty path is refused as
  // well.
  for (const auto& path : {other, (dir / "." / "备份 2026.json").string(),
                           (dir / "x" / ".." / "备份 2026.json").string(), std::string("")}) {
    auto refused = write(path, "evil");
    ASSERT_TRUE(refused->error()) << path;
    EXPECT_NE(refused->error()->find("保存对话框"), std::string::npos) << *refused->error();
  }
  EXPECT_FALSE(std::filesystem::exists(other));
  // Other file-system commands are not granted at all.
  EXPECT_TRUE(shell.call("plugin:fs|read_file", {{"path", chosen}})->error());
  // A path the dialog gave but that cannot be written reports the system's reason.
  app.next_dialog_answer = (dir / "missing-dir" / "f.json").string();
  shell.call("plugin:dialog|save");
  // The dialog did return this path, so the write passes the admission check and fails in the file
  // system, because the parent folder does not exist.
  auto failed = write(*app.next_dialog_answer, "x");
  ASSERT_TRUE(failed->error());
  EXPECT_NE(failed->error()->find("写入文件失败"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(CorePlugins, WindowEventAppAndNotificationCommands) {
  FakeApp app;
  Shell shell(app);
  auto window = app.main_window();

  struct Case {
    const char* cmd;
    plat::Json args;
    plat::Json expected;  // discarded/null when the call fails
    bool ok;
    // The call expected in the window's record; nullptr means that the command must leave the
    // window alone.
    const char* window_call;
  };
  // The rows run in order on one window and depend on each other: is_fullscreen gives false first,
  // then true after set_fullscreen. A refused value such as "yes" must not reach the window.
  const Case cases[] = {
      {"plugin:window|close", {}, nullptr, true, "close"},
      {"plugin:window|minimize", {}, nullptr, true, "minimize"},
      {"plugin:window|toggle_maximize", {}, nullptr, true, "toggle_maximize"},
      {"plugin:window|internal_toggle_maximize", {}, nullptr, true, "toggle_maximize"},
      {"plugin:window|is_fullscreen", {}, false, true, nullptr},
      {"plugin:window|set_fullscreen", {{"value", true}}, nullptr, true, "set_fullscreen true"},
      {"plugin:window|is_fullscreen", {}, true, true, nullptr},
      {"plugin:window|set_fullscreen", {{"value", "yes"}}, nullptr, false, nullptr},
      {"plugin:window|start_dragging", {}, nullptr, true, "start_dragging"},
      {"plugin:window|set_focus", {}, nullptr, false, nullptr},     // not granted
      {"plugin:window|scale_factor", {}, nullptr, false, nullptr},  // granted, unsupported
      {"plugin:app|version", {}, "0.1.1", true, nullptr},
      {"plugin:app|name", {}, "Merivane", true, nullptr},
      {"plugin:app|identifier", {}, "com.merivane.desk", true, nullptr},
      {"plugin:notification|is_permission_granted", {}, true, true, nullptr},
      {"plugin:notification|request_permission", {}, "granted", true, nullptr},
      {"plugin:notification|notify",
       {{"options", {{"title", "Merivane 提醒"}, {"body", "交作业"}}}},
       nullptr,
       true,
       nullptr},
      {"plugin:opener|open_url", {{"url", "https://example.com"}}, nullptr, false, nullptr},
      {"plugin:global-shortcut|register", {{"shortcut", "alt+a"}}, nullptr, false, nullptr},
      {"plugin:menu|new", {}, nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    // The record grows from row to row, so each row compares against the length it started with.
    const auto before = window->calls.size();
    auto reply = shell.call(c.cmd, c.args);
    // Nothing runs the event loop here, so every command in the table has to answer directly.
    ASSERT_TRUE(reply->answered()) << c.cmd;
    if (c.ok) {
      ASSERT_TRUE(reply->value()) << c.cmd << ": " << reply->error().value_or("");
      EXPECT_EQ(*reply->value(), c.expected) << c.cmd;
    } else {
      EXPECT_TRUE(reply->error()) << c.cmd;
    }
    if (c.window_call) {
      // Exactly one new call, so a command that acted twice would fail too.
      ASSERT_EQ(window->calls.size(), before + 1) << c.cmd;
      EXPECT_EQ(window->calls.back(), c.window_call);
    } else {
      EXPECT_EQ(window->calls.size(), before) << c.cmd << " touched the window";
    }
  }
  ASSERT_EQ(app.notifications.size(), 1u);
  EXPECT_EQ(app.notifications[0].title, "Merivane 提醒");
  EXPECT_EQ(app.notifications[0].body, "交作业");
  // The open_url row was refused, so nothing may have been passed on to be opened.
  EXPECT_TRUE(app.opened.empty());
  // Without a notification service the send fails, so the page can fall back.
  app.notify_error = "no service";
  EXPECT_TRUE(shell.call("plugin:notification|notify", {{"title", "t"}, {"body", "b"}})->error());

  auto listen = shell.call("plugin:event|listen", {{"event", "quick-add"}, {"handler", 17}});
  ASSERT_TRUE(listen->value());
  const auto event_id = listen->value()->get<std::uint64_t>();
  // Counted first because operator[] on a map would add a missing entry and hide that the listener
  // was not registered.
  ASSERT_EQ(app.listeners.count(event_id), 1u);
  EXPECT_EQ(app.listeners[event_id].event, "quick-add");
  EXPECT_EQ(app.listeners[event_id].handler, 17u);
  // The listener belongs to the webview that sent the command, here the main one.
  EXPECT_EQ(app.listeners[event_id].webview, "main");
  ASSERT_TRUE(shell.call("plugin:event|unlisten", {{"event", "quick-add"}, {"eventId", event_id}})
                  ->value());
  // Removal uses the id from listen, so the page has to keep it.
  EXPECT_TRUE(app.listeners.empty());
}

TEST(CorePlugins, RefusedFromAnotherWindowOrPage) {
  FakeApp app;
  Shell shell(app);
  auto window = app.main_window();
  // Differs from the main window by its label, which is enough to lose the permission.
  auto other = std::make_shared<testing_support::FakeWindow>("settings");
  // Navigated away from our own page, or another window.
  EXPECT_TRUE(shell.call("plugin:window|close", {}, {}, {}, nullptr, false)->error());
  EXPECT_TRUE(shell.call("plugin:window|close", {}, {}, {}, other)->error());
  // Checks both records, since a refused close must not reach the sender's window or the main one.
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(other->calls.empty());
}
