/*
 * Keeps the table of page listeners and builds the scripts that connect a page to it. The bridge
 * script's transformCallback numbers a page callback; listen stores such a number with its event
 * and web view and returns an event id. For delivery, listeners copies the matching entries and
 * emit_script turns one into a call of __emit, which finds the callback by its number. One mutex
 * guards the table.
 */
#include "platform/core/events.h"

#include <algorithm>

namespace plat::core {

std::uint64_t EventRegistry::listen(std::string_view webview_label, std::string_view event,
                                    std::uint64_t handler_id) {
  std::lock_guard lock(mutex_);
  // Ids count up under the lock and are not reused after a removal, so a stale id cannot remove a
  // newer listener.
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::string(event), std::string(webview_label), handler_id});
  return id;
}

// Id and event must both match: id 3 given with another event's name removes nothing.
void EventRegistry::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.event_id == event_id && l.event == event; });
}

// An empty only_webview matches every web view. The result is a copy in registration order, so it
// may still hold a listener removed meanwhile.
std::vector<EventRegistry::Listener> EventRegistry::listeners(std::string_view event,
                                                              std::string_view only_webview) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event == event && (only_webview.empty() || l.webview_label == only_webview))
      out.push_back(l);
  }
  return out;
}

// Callback numbers restart at 1 in each new page, so a listener left from an earlier page could
// reach an unrelated callback.
void EventRegistry::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

// The && guard makes the script do nothing on a page without the bridge.
std::string emit_script(std::string_view event, const Json& payload,
                        const EventRegistry::Listener& l) {
  // JSON text is a valid script literal; dump() escapes what a script string needs.
  return "window.__MERIVANE_INTERNALS__&&window.__MERIVANE_INTERNALS__.__emit(" +
         Json(std::string(event)).dump() + "," + payload.dump() + "," +
         std::to_string(l.handler_id) + "," + std::to_string(l.event_id) + ");";
}

std::string bridge_script(std::string_view label) {
  const std::string quoted = Json(std::string(label)).dump();
  // Does nothing in a subframe or when the bridge is already there. Raw bytes are encoded in steps
  // of 0x8000 because apply passes each byte as an argument and engines limit their number: 40000
  // bytes take two steps. A once callback is deleted before it runs, so an emit from inside it
  // cannot run it twice.
  return R"JS((function () {
  if (window.top !== window || window.__MERIVANE_INTERNALS__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  var callbacks = new Map();
  var nextCallback = 1;
  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function invoke(cmd, args, opts) {
    var message = { cmd: String(cmd) };
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      message.raw = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined || args === null ? {} : args;
    }
    if (opts && opts.headers) {
      var headers = {};
      Object.keys(opts.headers).forEach(function (k) { headers[k.toLowerCase()] = String(opts.headers[k]); });
      message.headers = headers;
    }
    var text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (!handler) return Promise.reject('the desktop bridge is not available');
    return handler.postMessage(text).then(function (answer) {
      var reply = typeof answer === 'string' ? JSON.parse(answer) : answer;
      if (reply && reply.ok === true) return reply.value;
      throw reply && typeof reply.error === 'string' ? reply.error : 'the desktop bridge gave no answer';
    });
  }
  var internals = {
    invoke: invoke,
    transformCallback: function (callback, once) {
      var id = nextCallback++;
      callbacks.set(id, { callback: callback, once: !!once });
      return id;
    },
    unregisterCallback: function (id) { callbacks.delete(id); },
    metadata: Object.freeze({ windowLabel: )JS" +
         quoted + R"JS(, webviewLabel: )JS" + quoted + R"JS( }),
    __emit: function (event, payload, handlerId, eventId) {
      var entry = callbacks.get(handlerId);
      if (!entry) return;
      if (entry.once) callbacks.delete(handlerId);
      try {
        entry.callback({ event: event, id: eventId, payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  };
  Object.defineProperty(window, '__MERIVANE_INTERNALS__', {
    value: Object.freeze(internals), writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}

}  // namespace plat::core
