// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build metadata) and their order.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tray_base::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  // Semantic-versioning precedence, with the build metadata as the last tie-break, so that two
  // versions compare equal only when they are written the same.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
std::expected<Version, std::string> parse_version(std::string_view text);

std::string to_string(const Version& version);

}  // namespace quillmere::tray_base::updater
