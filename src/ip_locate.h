// Direct IP geolocation: one HTTPS GET to the geolocation service with no proxy of any kind,
// answered as {latitude, longitude, country_code} or an error text.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/api/invoke.h"
#include "platform/api/types.h"

namespace merivane::shell {

inline constexpr std::chrono::milliseconds kIpLocateTotalLimit{8000};
inline constexpr int kIpLocateMaxRedirects = 10;
inline constexpr std::string_view kIpLocatePayloadMalformed = "ip-locate-direct payload malformed";

struct IpLocateResult {
  double latitude = 0;
  double longitude = 0;
  std::string country_code;
};

plat::Outcome<IpLocateResult> parse_ip_locate_payload(const plat::Json& value);

// Compact JSON with the members in the order latitude, longitude, country_code.
std::string serialize_ip_locate_result(const IpLocateResult& result);

// The reason phrase of a status code, "<unknown status code>" for codes the table lacks.
std::string_view http_reason_phrase(int status);

// The service's root URL (its origin from config/hosts.env, path "/").
std::string ip_locate_url();

// One lookup against `url` within `total_limit`: the result or the error text.
plat::Outcome<IpLocateResult> ip_locate(const std::string& url,
                                        std::chrono::milliseconds total_limit);

// The command's task body: answers `reply` once, from the service at `url` (the production
// one unless a test points it at a stub).
void ip_locate_direct(const std::shared_ptr<plat::Reply>& reply,
                      const std::string& url = ip_locate_url(),
                      std::chrono::milliseconds total_limit = kIpLocateTotalLimit);

}  // namespace merivane::shell
