// The platform's HTTP client, as the updater uses it: one GET, the body read whole into memory.
// Platform::http_client() gives it (libcurl on Linux, and in the sim, which speaks real HTTP).
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace quillmere::shell {

struct HttpRequest {
  std::string url;
  std::string accept;  // the Accept header
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Off: a redirect may lead to https only, so an https address cannot be turned into plain http.
  bool allow_insecure_redirects = false;
  // Gives up with no connection within `connect_timeout`, or less than
  // `low_speed_bytes_per_second` for `low_speed_time` on end.
  std::chrono::milliseconds connect_timeout{30000};
  long low_speed_bytes_per_second = 1;
  std::chrono::seconds low_speed_time{60};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Any thread; blocks until the exchange ends. Follows redirects over https (and http when
  // allowed). Any status is a response; only a failed exchange (no connection, TLS, a body
  // shorter than announced, a stall past the limits) is an error, with the client's text. A CA
  // file named by CURL_CA_BUNDLE replaces the system's trusted authorities, as for curl's tool.
  virtual std::expected<HttpResponse, std::string> get(const HttpRequest& request) = 0;
};

}  // namespace quillmere::shell
