// Endpoint templating: an updater endpoint with its variables, literal or percent-encoded, filled
// in, and the scheme check that decides whether the endpoint may be used.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tray_base/updater/endpoint.hpp"

using namespace quillmere::tray_base::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view endpoint(reinterpret_cast<const char*>(data), size);
  (void)url_scheme(endpoint);
  static const EndpointVariables variables{"2.0.6", "windows", "x86_64", "nsis"};
  auto url = expand_endpoint(endpoint, variables);
  if (!url) return 0;
  (void)url_scheme(*url);
  return 0;
}
