// The yardsticks the sync server is measured against in the same run: the least a server on a
// common HTTP library (cpp-httplib) and SQLite does for the same push and pull, and the bare
// SQLite work underneath both. Deliberately small: no validation, no merge rules, no history
// (a push of new records writes none), but the same rows the project's server writes for a
// push of new records as the page sends it, in a table with the same keys.
#pragma once

#include <httplib.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

// One SQLite file with the records table and the devices' writes as the project's server keeps
// them (same columns filled, same keys and indexes), opened as the server opens its own (WAL,
// synchronous NORMAL, SQLite's default checkpoint every 1000 pages).
class RecordsDb {
 public:
  explicit RecordsDb(const std::string& path);
  ~RecordsDb();
  RecordsDb(const RecordsDb&) = delete;
  RecordsDb& operator=(const RecordsDb&) = delete;

  // A push body as the page sends it ({"tasks":[…], "bases":{"tasks":{id:0,…}}, …}) parsed,
  // each record re-serialised with its owner set and stored in one transaction through prepared
  // statements: its records row, and for a record the body names a base for, the pushing
  // device's row of what it wrote. Returns the reply's data: {"tasks":[stored texts],
  // "yours":{"tasks":{id:stamp,…}}} (no "yours" when the body names no bases).
  std::string insert(const std::string& owner, const std::string& device, const std::string& body);
  // The owner's tasks written after `since`, in write order, as a JSON list: the stored texts
  // spliced as they are.
  std::string select(const std::string& owner, int64_t since);

 private:
  sqlite3* db_ = nullptr;
  int64_t rev_ = 0;
};

// The same push and pull behind cpp-httplib on 127.0.0.1, with the bearer token checked on
// every request: POST /push and POST /pull ({"since":n}) answer {"data":{"tasks":[…],…}}.
// Every request is taken as from `owner`'s `device` (give the project's ids, so the same bytes
// are stored).
class MinimalServer {
 public:
  MinimalServer(const std::string& db_path, const std::string& token, std::string owner,
                std::string device);
  ~MinimalServer();
  int port() const { return port_; }

 private:
  RecordsDb db_;
  std::mutex mu_;
  std::string token_;
  std::string owner_;
  std::string device_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace bench
