#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "private_dir.hpp"

namespace quillmere::tray_base::updater {

std::expected<std::filesystem::path, std::string> make_private_temp_dir() {
  std::error_code ec;
  const auto root = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
  // mkdtemp creates the folder with mode 0700 under a name nobody could have taken before.
  std::string pattern = (root / "quillmere-update-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::unexpected(std::generic_category().message(errno));
  return std::filesystem::path(pattern);
}

}  // namespace quillmere::tray_base::updater
