/*
 * Fetches a JSON document with libcurl and reduces it to a latitude, a longitude and a country
 * code, or to an error text. ip_locate blocks its caller during the transfer, while on_header and
 * on_body fill an Exchange on its stack, which it reads once curl_easy_perform has returned. A
 * refused status is reported first, then curl's own failure, then a body that does not decode or
 * lacks a field. ip_locate_direct passes the outcome on to a reply.
 */
#include "ip_locate.h"

#include <curl/curl.h>
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "csp.h"

namespace merivane::shell {

// All three fields must be present with the right type, and every failure gives the same text.
plat::Outcome<IpLocateResult> parse_ip_locate_payload(const plat::Json& value) {
  using R = plat::Outcome<IpLocateResult>;
  const auto malformed = [] { return R::err(std::string(kIpLocatePayloadMalformed)); };
  if (!value.is_object()) return malformed();
  const auto lat = value.find("latitude");
  const auto lon = value.find("longitude");
  const auto cc = value.find("country_code");
  if (lat == value.end() || !lat->is_number()) return malformed();
  if (lon == value.end() || !lon->is_number()) return malformed();
  if (cc == value.end() || !cc->is_string()) return malformed();
  // Only a boolean false refuses the payload; a missing `success` or one of another type is
  // ignored.
  if (const auto ok = value.find("success");
      ok != value.end() && ok->is_boolean() && !ok->get<bool>())
    return malformed();
  IpLocateResult r{lat->get<double>(), lon->get<double>(), cc->get<std::string>()};
  // A Json value built in code can hold NaN or infinity, which dump() would write as null.
  if (!std::isfinite(r.latitude) || !std::isfinite(r.longitude)) return malformed();
  return R::ok(std::move(r));
}

std::string serialize_ip_locate_result(const IpLocateResult& result) {
  // ordered_json keeps the order of assignment, while the library's default type would sort the
  // keys and put country_code first.
  nlohmann::ordered_json out;
  out["latitude"] = result.latitude;
  out["longitude"] = result.longitude;
  out["country_code"] = result.country_code;
  return out.dump();
}

// The map is built on the first call. The returned views point at string literals, so they stay
// valid for the whole run.
std::string_view http_reason_phrase(int status) {
  static const std::map<int, std::string_view> kPhrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const auto it = kPhrases.find(status);
  // A code outside the table, such as 599, gets the fallback text.
  return it == kPhrases.end() ? std::string_view("<unknown status code>") : it->second;
}

// The slash is added here, so an origin that already ended in one would give two.
std::string ip_locate_url() { return config::service_origins().ip_geolocation + "/"; }

namespace {

// Follows the response heads: redirect hops and interim heads are passed over; the final head
// is noted, and one outside 2xx stops the transfer before any body byte is read.
struct Exchange {
  // Status of the latest head, overwritten at each status line.
  int status = 0;
  bool location = false;
  // Set once the final head has ended; ip_locate uses it to tell a failure in the body from one
  // before it.
  bool head_done = false;
  // Holds the status only when on_header stopped the transfer itself.
  std::optional<int> refused_status;
  std::string body;
};

// libcurl passes one header line per call, without a terminating zero, so the length must come
// from size * count. Returning any other number makes curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  // In "HTTP/1.1 301 Moved" the first space is at index 8, so the three characters from index 9
  // give 301. A line without a space gives status 0, which is later refused.
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    x->status = space == std::string_view::npos
                    ? 0
                    : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    // Each head starts afresh; a Location left over from an earlier hop would make a final 3xx
    // look like another redirect.
    x->location = false;
  } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    x->location = true;
  } else if (line == "\r\n" || line == "\n") {
    // A 302 with a Location is a hop, while a 304 without one is final and is refused below.
    const bool hop = x->status >= 300 && x->status < 400 && x->location;
    const bool interim = x->status >= 100 && x->status < 200;
    if (!hop && !interim) {
      x->head_done = true;
      if (x->status < 200 || x->status > 299) {
        // Kept because the abort makes curl_easy_perform return only a general write error.
        x->refused_status = x->status;
        return 0;  // the body is not read
      }
    }
  }
  return size * count;
}

// The body can arrive in several pieces, so each is appended.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

// Reads the body as exactly one JSON value; nesting of 128 levels and numbers beyond double
// range are refused.
std::optional<plat::Json> decode_body(const std::string& body) {
  // Tested here because the parser itself would skip the mark.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark is no JSON
  bool too_deep = false;
  const plat::Json::parser_callback_t depth_guard =
      [&too_deep](int depth, plat::Json::parse_event_t event, plat::Json&) {
        // The outermost container has depth 0, so depth 127 is the 128th level: 127 nested arrays
        // pass and 128 do not.
        if ((event == plat::Json::parse_event_t::object_start ||
             event == plat::Json::parse_event_t::array_start) &&
            depth >= 127)
          too_deep = true;
        // Returning false would merely drop the element and let parsing go on, so the refusal
        // travels in too_deep.
        return true;
      };
  try {
    // The arguments turn exceptions on and comments off. Text after the value, as in "{} x", and a
    // number such as 1e999 both throw and end in the catch.
    plat::Json value = plat::Json::parse(body, depth_guard, true, false);
    if (too_deep) return std::nullopt;
    return value;
  } catch (const plat::Json::exception&) {
    return std::nullopt;
  }
}

std::once_flag curl_ready;

}  // namespace

plat::Outcome<IpLocateResult> ip_locate(const std::string& url,
                                        std::chrono::milliseconds total_limit) {
  using R = plat::Outcome<IpLocateResult>;
  // The global set-up must precede the first handle, and call_once keeps two workers from running
  // it together.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return R::err("builder error");
  Exchange x;
  curl_slist* headers = curl_slist_append(nullptr, "accept: */*");
  // After the first option that fails, `set` stays false and the remaining calls are skipped,
  // leaving one place to clean up.
  bool set = headers != nullptr;
  set = set && curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // No proxy of any kind: neither a configured one nor the proxy environment variables.
  set = set && curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK;
  // The limit spans the whole transfer, redirects included. To curl a value of 0 means no limit.
  set = set && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit.count())) ==
                   CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  // Web addresses only, also where a redirect points.
  set = set && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_MAXREDIRS,
                                static_cast<long>(kIpLocateMaxRedirects)) == CURLE_OK;
  // curl does not copy the list, so it is freed only after the transfer.
  set = set && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x) == CURLE_OK;
  // Keeps curl from using signals for its timeouts, which is needed when transfers run on worker
  // threads.
  set = set && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  if (!set) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return R::err("builder error");
  }
  const CURLcode rc = curl_easy_perform(curl);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The address belongs to the handle, so it is copied before curl_easy_cleanup frees it. After
  // redirects it is the last one used.
  const std::string at = effective ? effective : url;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Must come before the rc tests, since the deliberate abort also leaves rc as an error. A 404
  // gives "ip-locate-direct http 404 Not Found".
  if (x.refused_status) {
    const int code = *x.refused_status;
    return R::err("ip-locate-direct http " + std::to_string(code) + " " +
                  std::string(http_reason_phrase(code)));
  }
  // The last head was a hop here, so refused_status is empty and the redirect limit is named
  // instead.
  if (rc == CURLE_TOO_MANY_REDIRECTS)
    return R::err("error following redirect for url (" + at + ")");
  if (rc != CURLE_OK) {
    // A 2xx head had arrived, so a timeout halfway through the body counts as a body error; a
    // failed name lookup takes the line below.
    if (x.head_done) return R::err("error decoding response body");
    return R::err("error sending request for url (" + at + ")");
  }
  const auto value = decode_body(x.body);
  if (!value) return R::err("error decoding response body");
  return parse_ip_locate_payload(*value);
}

// Runs the lookup on the calling thread, which is why the dispatcher hands it to a worker.
void ip_locate_direct(const std::shared_ptr<plat::Reply>& reply, const std::string& url,
                      std::chrono::milliseconds total_limit) {
  auto result = ip_locate(url, total_limit);
  if (!result) {
    reply->reject(result.error());
    return;
  }
  reply->resolve(plat::Json::parse(serialize_ip_locate_result(result.value())));
}

}  // namespace merivane::shell
