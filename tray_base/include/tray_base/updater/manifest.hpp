// The release manifest a release endpoint answers with, and the choice of this build's package.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray_base/updater/rfc3339.hpp"
#include "tray_base/updater/version.hpp"

namespace quillmere::tray_base::updater {

struct PackageEntry {
  std::string url;
  std::string signature;  // base64 of the package's minisign signature file
  bool operator==(const PackageEntry&) const = default;
};

struct ReleaseManifest {
  Version version;
  std::string version_text;  // as written, without its leading "v"s
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written
  std::optional<Timestamp> published;
  // Either per-platform packages, or (without "platforms") one package for every platform.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<PackageEntry> package;
};

// Reads the JSON text. Unknown keys are ignored; null counts as absent.
std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view body);

// The package for the first of `keys` present in "platforms", or the top-level one.
std::expected<PackageEntry, std::string> choose_package(const ReleaseManifest& manifest,
                                                        const std::vector<std::string>& keys);

}  // namespace quillmere::tray_base::updater
