// A minisign public-key file (the updater's configured key, once base64-decoded), then checked
// against a real signature of the corpus's package bytes.
#include <cstdint>
#include <string_view>

#include "minisign_fixture.hpp"
#include "tray_base/updater/minisign.hpp"

using namespace quillmere::tray_base::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto key = parse_public_key(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!key) return 0;
  static const MinisignSignature signature = *parse_signature(quillmere::fuzz::kSignatureFile);
  (void)verify(*key, signature, quillmere::fuzz::package_bytes());
  return 0;
}
