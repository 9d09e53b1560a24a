// What a platform refuses in a file name, beyond what none takes ("/", control characters, "."
// and ".."), for names made from what a web page suggests. Platform::file_name_rules() answers
// with its own.
#pragma once

#include <string_view>

namespace quillmere::shell {

struct FileNameRules {
  std::string_view refused_characters;                     // made harmless like "/"
  bool drops_trailing_dots_and_blanks = false;             // the platform would drop them itself
  bool (*reserved_name)(std::string_view name) = nullptr;  // names the platform keeps to itself
};

// POSIX file systems refuse nothing more.
inline constexpr FileNameRules kPosixFileNameRules{};

// Windows: "\\:*?\"<>|", trailing dots and blanks, and the device names ("CON", "com1.txt"); for
// the Windows backend, and for checking the portable rules under them on any platform.
bool is_windows_device_name(std::string_view name);
inline constexpr FileNameRules kWindowsFileNameRules{"\\:*?\"<>|", true, &is_windows_device_name};

}  // namespace quillmere::shell
