// Whole-file reads and crash-safe whole-file replacement, with the system's error texts.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "window_shell/result.hpp"

namespace quillmere::tray_base {

// The file's bytes; fails with "read: <path>: <reason>" (a directory of that name included).
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes `text` to "<path>.tmp" beside `path` (readable by the user alone), flushes it to the disk
// and renames it over `path`. Fails with "write tmp: …" or "rename: …"; the old file is then
// untouched.
shell::Status replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quillmere::tray_base
