// A package signature as the release manifest carries it: the signature file's text, and the same
// bytes taken as the manifest's base64 field. Both are checked against the real test key.
#include <cstdint>
#include <string_view>

#include "minisign_fixture.hpp"
#include "tray_base/updater/minisign.hpp"

using namespace quillmere::tray_base::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const MinisignPublicKey key = *parse_public_key(quillmere::fuzz::kPublicKeyFile);
  if (auto signature = parse_signature(text)) {
    (void)verify(key, *signature, quillmere::fuzz::package_bytes());
  }
  (void)verify_package(quillmere::fuzz::kPublicKeyBase64, text, quillmere::fuzz::package_bytes());
  return 0;
}
