// The release server's answer, read as the updater reads it: the manifest, this build's package,
// and the version compared with the running one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tray_base/updater/manifest.hpp"

using namespace quillmere::tray_base::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) return 0;
  (void)choose_package(*manifest, {"linux-x86_64-deb", "linux-x86_64"});
  (void)choose_package(*manifest, {"windows-x86_64-nsis", "windows-x86_64"});
  static const Version running = *parse_version("2.0.6");
  (void)(manifest->version > running);
  // The version text as kept must read back as the same version.
  auto reread = parse_version(manifest->version_text);
  if (!reread || *reread != manifest->version) std::abort();
  auto shown = parse_version(to_string(manifest->version));
  if (!shown || *shown != manifest->version) std::abort();
  return 0;
}
