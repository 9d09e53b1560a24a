// Timestamps in RFC 3339 form, as "2024-05-01T12:30:00Z" or "2024-05-01T12:30:00.5+02:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillmere::tray_base::updater {

struct Timestamp {
  std::chrono::sys_seconds utc;  // the instant, a leap second folded into the next second
  std::uint32_t nanoseconds = 0;
  int offset_minutes = 0;  // the local offset it was written with
};

// Strict: full date, "T", full time with seconds, optional fraction, "Z" or a numeric offset. The
// letters may be lower case; a space in place of "T" is refused. A leap second is accepted only at
// 23:59:60 UTC.
std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

}  // namespace quillmere::tray_base::updater
