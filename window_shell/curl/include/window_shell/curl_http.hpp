// The HTTP client over libcurl, for the backends that have no client of their own.
#pragma once

#include <memory>

#include "window_shell/http.hpp"

namespace quillmere::shell {

std::shared_ptr<HttpClient> make_curl_http_client();

}  // namespace quillmere::shell
