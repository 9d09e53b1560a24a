// A fresh temporary folder of the user's that no other user can list or write into.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmere::tray_base::updater {

std::expected<std::filesystem::path, std::string> make_private_temp_dir();

}  // namespace quillmere::tray_base::updater
