// The page's event listeners and the script that delivers an event to one of them.
#pragma once

#include "platform/api/types.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat::core {

class EventRegistry {
 public:
  struct Listener {
    std::uint64_t event_id;
    std::string event;
    std::string webview_label;
    std::uint64_t handler_id;
  };

  std::uint64_t listen(std::string_view webview_label, std::string_view event,
                       std::uint64_t handler_id);
  void unlisten(std::string_view event, std::uint64_t event_id);
  // Listeners of `event`, optionally only those of one web view.
  std::vector<Listener> listeners(std::string_view event,
                                  std::string_view only_webview = {}) const;
  void forget_webview(std::string_view webview_label);

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

// window.__MERIVANE_INTERNALS__.__emit(<event>, <payload>, <handler id>, <event id>)
std::string emit_script(std::string_view event, const Json& payload, const EventRegistry::Listener& l);

// The injected bridge object for a web view labelled `label` (window and web view share it).
std::string bridge_script(std::string_view label);

}  // namespace plat::core
