// One GET request over libcurl, the body read whole into memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmere::tray_base::updater {

struct HttpOptions {
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Follows redirects over http and https only. Any status is a response; only a failed exchange
// (no connection, TLS, a body shorter than announced) is an error.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  const HttpOptions& options);

}  // namespace quillmere::tray_base::updater
