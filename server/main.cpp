// merivane-server: the sync API under /api/v1 and the built page at "/".
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "app.h"
#include "store/sqlite_heap.h"
#include "auth/accounts.h"
#include "http/connection_server.h"

using namespace merivane::server;

int main(int argc, char** argv) {
  // Before any thread starts: two malloc arenas for every thread, instead of one per worker.
  // Requests go to whichever worker is free, so with an arena each a large request (a push of
  // 500 records builds megabytes of JSON values) mostly met an arena that had given its pages
  // back or never held them, and faulted them in afresh: three times the page faults per push.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 8 MiB and more (large bodies and the copies routes read) are mapped on their own
  // and given back to the system as soon as they are freed. Left to itself, glibc raises this
  // threshold to the largest block freed so far (and the heap's kept free top with it), and
  // after a burst of large bodies they came from the heap and stayed in it. Smaller blocks, a
  // pull's reply of a few MiB among them, keep coming from the heap, which keeps up to 32 MiB
  // free at its top for the next request instead of faulting it in afresh each time; what
  // large requests leave in it is given back after them (connection_server.cpp).
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  Config config = parse_args(argc, argv);
  // The assistant's "today" is local time in the configured zone; set before any thread starts.
  setenv("TZ", config.time_zone.c_str(), 1);
  tzset();
  if (sodium_init() < 0) {
    std::cerr << "merivane-server: libsodium failed to start" << std::endl;
    return 1;
  }
  // Before any thread starts: libcurl's global state (mail through SMTP).
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Stop cleanly on SIGINT/SIGTERM: a dedicated thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<App> app;
  try {
    std::filesystem::path db(config.db_path);
    if (db.has_parent_path()) std::filesystem::create_directories(db.parent_path());
    app = std::make_unique<App>(config);
  } catch (const std::exception& e) {
    std::cerr << "merivane-server: " << e.what() << std::endl;
    return 1;
  }

  ConnectionLimits limits;
  limits.max_body = Api::kMaxBody;
  limits.workers = config.threads;
  limits.head_timeout = std::chrono::seconds(config.head_timeout_seconds);
  ConnectionServer server(limits);
  // SQLite's working memory is held from the same budget as the requests' (store/sqlite_heap.h).
  SqliteHeapInBudget sqlite_heap(server.memory_budget());

  Api api(
      server, CorsPolicy{config.cors_origins}, config.trust_proxy,
      [&app](const std::string& token) { return authenticate(*app, token); },
      [&app](const std::function<void()>& serve) {
        Store::ReadsTogether together(app->store);
        serve();
      });
  // Where each group's paths (under /api/v1) are registered, with their access and body limits:
  register_settings_routes(api, *app);      // /settings/public: settings/settings_routes.cpp
  register_captcha_routes(api, *app);       // /captcha/*: captcha/captcha_routes.cpp
  register_auth_routes(api, *app);          // /auth/*: auth/auth_routes.cpp
  register_device_routes(api, *app);        // /devices*: auth/device_routes.cpp
  register_sync_routes(api, *app);          // /sync/*: sync/sync_routes.cpp
  register_workspace_routes(api, *app);  // /sub-accounts*, /shares*: workspaces/workspace_routes.cpp
  register_class_config_routes(api, *app);  // /class-config: classconfig/class_config_routes.cpp
  register_history_routes(api, *app);       // /history*: history/history_routes.cpp
  register_search_routes(api, *app);        // /search: search/search_routes.cpp
  register_feed_routes(api, *app);          // /feed/*: feed/feed_routes.cpp
  register_assistant_routes(api, *app);     // /ai/*: assistant/assistant_routes.cpp
  register_static_routes(api, config.web_root);  // outside /api/v1: http/static_routes.cpp
  api.finish();

  int port = server.bind(config.host, config.port);
  if (port < 0) {
    std::cerr << "merivane-server: cannot listen on " << config.host
              << (config.port == 0 ? "" : ":" + std::to_string(config.port)) << std::endl;
    return 1;
  }

  std::thread stopper([&server, &app, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    // Requests waiting for a lock another process holds give up now (503), so the workers are
    // free to end and the stop is not held until the lock goes.
    app->store.stop_waiting();
    server.stop();
  });
  stopper.detach();

  std::string shown_host =
      config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  std::cout << "listening on http://" << shown_host << ":" << port << std::endl;
  std::cerr << "database " << config.db_path
            << (config.smtp_url.empty() ? ", outbox " + config.outbox_dir
                                        : ", mail through " + config.smtp_url)
            << (config.web_root.empty() ? ", no page (--web-root not set)"
                                        : ", page " + config.web_root)
            << std::endl;
  bool ok = server.listen();
  server.close_connections();
  // The store's checkpointer and the mailer's thread (a password reset's lookup) still reach
  // SQLite, whose heap is counted in the server's budget: they end, and the store with them,
  // before the budget goes with the server.
  app.reset();
  return ok ? 0 : 1;
}
