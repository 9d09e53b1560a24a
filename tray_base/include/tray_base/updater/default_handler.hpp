// Linux: hands a file to the desktop's default application for its type (xdg-open), the way an
// update package is started there.
#pragma once

#include <filesystem>

#include "window_shell/result.hpp"

namespace quillmere::tray_base::updater {

// Runs "xdg-open <path>" from the PATH, without a shell, and waits for it to hand over; fails
// when it cannot be run or reports a failure.
shell::Status open_with_default_handler(const std::filesystem::path& path);

}  // namespace quillmere::tray_base::updater
