#include "shell_base/downloads.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <system_error>

#include "tray_base/web_url.hpp"
#include "window_shell/files.hpp"
#include "window_shell/text.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// A reservation nothing was written into.
void drop_reservation(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status) || fs::file_size(path, ec) != 0 || ec) return;
  fs::remove(path, ec);
}

// The last path segment of the URL exactly as written, or empty.
std::string last_url_segment(const std::string& url) {
  const auto written = web_url_path(url);
  if (!written) return {};
  const std::string_view path = *written;
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// File systems take at most 255 bytes per name (255 UTF-16 units on Windows, never more than the
// UTF-8 bytes). The unique-name rule may append up to " (9999)", and until a download ends the web
// engine writes it under the name plus ".wkdownload" (WebKit) or ".crdownload" (Chromium).
constexpr std::size_t kMaxNameBytes =
    255 - std::string_view(" (9999)").size() - std::string_view(".wkdownload").size();
// A longer "extension" is more likely part of the name than a file type worth keeping.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Cuts `text` to at most `size` bytes without splitting a UTF-8 sequence (in text that is not
// UTF-8, at most three bytes early).
void cut_at_character(std::string& text, std::size_t size) {
  if (text.size() <= size) return;
  auto continues = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  std::size_t end = size;
  while (end > 0 && size - end < 3 && continues(end)) --end;
  text.resize(continues(end) ? size : end);
}

// The stem is shortened and the extension kept when it is short.
std::string fit_name_length(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot - 1 <= kMaxKeptExtensionBytes &&
      dot + 1 < name.size()) {
    std::string extension = name.substr(dot);
    std::string stem = name.substr(0, dot);
    cut_at_character(stem, kMaxNameBytes - extension.size());
    return stem + extension;
  }
  cut_at_character(name, kMaxNameBytes);
  return name;
}

}  // namespace

fs::path downloads_folder(shell::Platform& platform) {
  if (auto known = platform.known_downloads_dir()) return *known;
  if (auto home = platform.home_dir()) return *home / "Downloads";
  std::error_code ec;
  return fs::current_path(ec) / "Downloads";
}

std::string safe_file_name(std::string name, const shell::FileNameRules& rules) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = c == '/' || u < 0x20 || u == 0x7F ||
                         rules.refused_characters.find(c) != std::string_view::npos;
    if (refused) c = '_';
  }
  auto drop_trailing_dots_and_blanks = [&] {
    if (!rules.drops_trailing_dots_and_blanks) return;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  };
  drop_trailing_dots_and_blanks();
  if (rules.reserved_name && rules.reserved_name(name)) name.insert(0, "_");
  name = fit_name_length(std::move(name));
  drop_trailing_dots_and_blanks();  // the cut may have left some
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

DownloadDestination download_destination(const fs::path& proposed, const std::string& url,
                                         const fs::path& folder,
                                         const shell::FileNameRules& rules) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  std::string name = proposed.filename().string();
  if (name.empty()) name = last_url_segment(url);
  name = safe_file_name(name.empty() ? "download" : name, rules);

  const fs::path target = folder / name;
  // A name that cannot be had for another reason than being taken is left to the engine, which
  // reports the failure.
  if (const auto got = shell::create_new_file(target); got != shell::NewFile::Exists) {
    return {target, got == shell::NewFile::Created};
  }

  const fs::path as_path(name);
  std::string stem = as_path.stem().string();
  std::string extension = as_path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (stem.empty() || !shell::is_valid_utf8(stem)) stem = "download";
  if (!shell::is_valid_utf8(extension)) extension.clear();

  for (int n = 1; n <= 9999; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")";
    if (!extension.empty()) candidate += "." + extension;
    if (const auto got = shell::create_new_file(folder / candidate);
        got != shell::NewFile::Exists) {
      return {folder / candidate, got == shell::NewFile::Created};
    }
  }
  return {target, false};
}

void notify_download_result(shell::App& app, const std::string& display_name,
                            const std::optional<fs::path>& path, bool success) {
  std::string name = path ? path->filename().string() : std::string();
  if (name.empty() || !shell::is_valid_utf8(name)) name = "file";
  shell::Notification notification{display_name, "", "", {}};
  if (success) {
    notification.title = display_name + " download complete";
    notification.body = name + " saved to Downloads";
  } else {
    notification.title = display_name + " download failed";
    notification.body = "Could not download " + name;
  }
  app.platform().notify(notification);
}

void install_download_handlers(shell::WebViewHandlers& handlers, std::string display_name) {
  // The reservations of downloads under way; both handlers run on the main thread.
  auto reserved = std::make_shared<std::set<fs::path>>();
  handlers.download_requested = [reserved](shell::App& app, shell::Window&,
                                           shell::DownloadRequested& request) {
    auto chosen =
        download_destination(request.destination, request.url, downloads_folder(app.platform()),
                             app.platform().file_name_rules());
    request.destination = chosen.path;
    request.destination_reserved = chosen.reserved;
    if (chosen.reserved) reserved->insert(std::move(chosen.path));
    return true;
  };
  handlers.download_finished = [display_name = std::move(display_name), reserved](
                                   shell::App& app, shell::Window&,
                                   const shell::DownloadFinished& finished) {
    if (finished.path && reserved->erase(*finished.path) > 0 && !finished.success) {
      drop_reservation(*finished.path);
    }
    notify_download_result(app, display_name, finished.path, finished.success);
  };
}

}  // namespace quillmere
