/*
 * Describes the running build as an OS, an architecture and a bundle type, and derives from them
 * the keys used to look up its package in a release manifest. running_target passes the shell's OS
 * name and the architecture fixed at compile time to make_target, which validates both;
 * platform_keys then works on the resulting Target.
 */
#include "tray_base/updater/target.hpp"

#include <algorithm>
#include <array>

#include "window_shell/files.hpp"

namespace quillmere::tray_base::updater {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kArch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view kArch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kArch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
constexpr std::string_view kArch = "arm";
#else
// An empty name matches no allowed architecture, so on other processors the code still builds and
// running_target returns an error.
constexpr std::string_view kArch = "";
#endif

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

// An unrecognised or empty marker is no error: it yields "unknown", which the update flow treats
// as an unmarked build.
std::string bundle_type_from_marker(std::string_view marker) {
  if (marker == "DEB") return "deb";
  if (marker == "RPM") return "rpm";
  if (marker == "APP") return "appimage";
  if (marker == "MSI") return "msi";
  if (marker == "NSS") return "nsis";
  return "unknown";
}

std::expected<Target, std::string> make_target(std::string_view os, std::string_view arch,
                                               std::string_view installer_marker) {
  if (!one_of(os, std::array<std::string_view, 3>{"linux", "darwin", "windows"})) {
    return std::unexpected("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
  }
  if (!one_of(arch, std::array<std::string_view, 4>{"x86", "x86_64", "arm", "aarch64"})) {
    return std::unexpected(
        "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
        "`aarch64`.");
  }
  return Target{std::string(os), std::string(arch), bundle_type_from_marker(installer_marker)};
}

std::expected<Target, std::string> running_target(std::string_view installer_marker) {
  return make_target(shell::os_name(), kArch, installer_marker);
}

// The more specific key comes first: a deb build on 64-bit Linux gives "linux-x86_64-deb", then
// "linux-x86_64".
std::vector<std::string> platform_keys(const Target& target) {
  const std::string base = target.os + "-" + target.arch;
  return {base + "-" + target.bundle_type, base};
}

}  // namespace quillmere::tray_base::updater
