// The cookie file's text reader. A list it accepts must be written and read back unchanged, since
// every save rewrites what a restore read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell_base/session/cookie_store.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cookies = parse_cookies_text(text);
  if (!cookies) return 0;
  (void)cookie_fingerprint(*cookies);
  for (const auto& cookie : *cookies) {
    (void)is_sign_in_cookie(cookie.name);
    (void)normalize_cookie_domain(cookie.domain);
  }
  auto written = cookies_text(*cookies);
  if (!written) std::abort();
  auto again = parse_cookies_text(*written);
  if (!again || *again != *cookies) std::abort();
  return 0;
}
