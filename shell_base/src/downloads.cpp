#include "shell_base/downloads.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <boost/url/parse.hpp>

#include "window_shell/text.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

bool exists_at(const fs::path& path) {
  // Metadata that cannot be read counts as nothing there.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The last path segment of the URL exactly as written, or empty.
std::string last_url_segment(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return {};
  std::string_view path = parsed->encoded_path();
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_windows_device_name(std::string_view name) {
  // "CON", "con.txt" and "COM1.tar.gz" all name the device.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::ranges::transform(base, base.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(plain, base) != plain.end()) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

fs::path downloads_folder(shell::Platform& platform) {
  if (auto known = platform.known_downloads_dir()) return *known;
  if (auto home = platform.home_dir()) return *home / "Downloads";
  std::error_code ec;
  return fs::current_path(ec) / "Downloads";
}

std::string safe_file_name(std::string name, bool windows_rules) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused =
        c == '/' || u < 0x20 || u == 0x7F ||
        (windows_rules && std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos);
    if (refused) c = '_';
  }
  if (windows_rules) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (is_windows_device_name(name)) name.insert(0, "_");
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

fs::path download_destination(const fs::path& proposed, const std::string& url,
                              const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  std::string name = proposed.filename().string();
  if (name.empty()) name = last_url_segment(url);
  name = safe_file_name(name.empty() ? "download" : name);

  const fs::path target = folder / name;
  if (!exists_at(target)) return target;

  const fs::path as_path(name);
  std::string stem = as_path.stem().string();
  std::string extension = as_path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (stem.empty() || !shell::is_valid_utf8(stem)) stem = "download";
  if (!shell::is_valid_utf8(extension)) extension.clear();

  for (int n = 1; n <= 9999; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")";
    if (!extension.empty()) candidate += "." + extension;
    if (!exists_at(folder / candidate)) return folder / candidate;
  }
  return target;
}

void notify_download_result(shell::App& app, const std::string& display_name,
                            const std::optional<fs::path>& path, bool success) {
  std::string name = path ? path->filename().string() : std::string();
  if (name.empty() || !shell::is_valid_utf8(name)) name = "file";
  shell::Notification notification{display_name, "", ""};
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
  handlers.download_requested = [](shell::App& app, shell::Window&,
                                   shell::DownloadRequested& request) {
    request.destination =
        download_destination(request.destination, request.url, downloads_folder(app.platform()));
    return true;
  };
  handlers.download_finished = [display_name = std::move(display_name)](
                                   shell::App& app, shell::Window&,
                                   const shell::DownloadFinished& finished) {
    notify_download_result(app, display_name, finished.path, finished.success);
  };
}

}  // namespace quillmere
