// The XDG autostart entry that starts the program at login.
#pragma once

#include <filesystem>
#include <string>

#include "window_shell/result.hpp"

namespace quillmere::shell::gtk {

// Writes the desktop entry at `path` that starts `program` with no arguments under `name`,
// replacing any there whole.
Status write_autostart_entry(const std::filesystem::path& path, const std::string& name,
                             const std::filesystem::path& program);

}  // namespace quillmere::shell::gtk
