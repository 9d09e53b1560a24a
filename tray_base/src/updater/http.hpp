// One GET request over libcurl, the body read whole into memory.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "tray_base/updater/updater.hpp"

namespace quillmere::tray_base::updater {

struct HttpOptions {
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Off: a redirect may lead to https only, so an https endpoint cannot be turned into plain http.
  bool allow_insecure_redirects = false;
  TransferLimits limits;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Follows redirects over https (and http when allowed). Any status is a response; only a failed
// exchange (no connection, TLS, a body shorter than announced, a stall past the limits) is an
// error.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  const HttpOptions& options);

}  // namespace quillmere::tray_base::updater
