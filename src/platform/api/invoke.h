// A command invocation coming from the page through the injected bridge.
#pragma once

#include "platform/api/types.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plat {

class Window;

// The one answer of an invocation. Thread-safe: the first resolve/reject wins, later calls are
// ignored. An invocation whose Reply is dropped unanswered is rejected with a fixed text.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void reject(std::string text) = 0;
};

struct Invocation {
  std::string command;             // "pin_to_desktop", "plugin:http|fetch", ...
  std::shared_ptr<Window> window;  // window of the calling web view (may be null in tests)
  std::string webview_label;       // "main"
  bool local_page = false;         // the calling page is served from our own assets
  Json args = Json::object();      // named arguments (an object; {} when the page sent none)
  std::optional<Bytes> raw;        // a raw byte body; when present the page sent no args
  std::map<std::string, std::string> headers;  // request headers sent with a raw body
  std::shared_ptr<Reply> reply;
};

}  // namespace plat
