// One GET request over libcurl, the body read whole into memory.
#include "window_shell/curl_http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace quillmere::shell {

namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
 public:
  std::expected<HttpResponse, std::string> get(const HttpRequest& request) override;
};

std::expected<HttpResponse, std::string> CurlHttpClient::get(const HttpRequest& request) {
  // curl_global_init is not safe to race with other threads; once per process is enough.
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init)));

  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
  const std::string accept_header = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, accept_header.c_str()));
  if (!headers) return std::unexpected(std::string("could not start an HTTP request"));

  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.allow_insecure_redirects ? "http,https" : "https");
  // A server that never answers, or stops sending, must not hold this check (and every later one)
  // for ever.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  // Signals cannot carry time-outs on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // libcurl trusts the system's CA store; a CA file named by CURL_CA_BUNDLE replaces it, as for
  // curl's own tool (a private authority, or the tests' own).
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) {
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  }
  if (request.accept_invalid_certs) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (request.accept_invalid_hostnames) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    return std::unexpected(error[0] != '\0' ? std::string(error)
                                            : std::string(curl_easy_strerror(result)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

std::shared_ptr<HttpClient> make_curl_http_client() {
  return std::make_shared<CurlHttpClient>();
}

}  // namespace quillmere::shell
