// Launch at login through the XDG autostart folder: a desktop entry that starts this executable
// with no arguments, removed again when the option is turned off.
#include <glib.h>
#include <unistd.h>

#include <system_error>

#include "desktop_platform.hpp"
#include "launch_at_login.hpp"
#include "window_shell/files.hpp"

namespace quillmere::shell::gtk {

namespace {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> entry_path(const Context* context) {
  if (!context || context->identifier.empty()) return fail("no application identifier");
  const char* config = g_get_user_config_dir();
  if (!config || !*config) return fail("no user configuration folder");
  return fs::path(config) / "autostart" / (context->identifier + ".desktop");
}

// A desktop entry's Exec argument: quoted, with the characters the format reserves escaped.
std::string exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

Status write_autostart_entry(const fs::path& path, const std::string& name,
                             const fs::path& program) {
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + name + "\n";
  entry += "Exec=" + exec_argument(program.string()) + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  // Synced to the disk like every file the program replaces; readable by all, as desktop entries
  // are.
  using fs::perms;
  const auto mode = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  if (auto done = replace_file(path, entry, mode); !done) {
    std::error_code ignored;
    fs::remove(fs::path(path) += ".tmp", ignored);
    return fail(done.error().step + ": " + done.error().path.string());
  }
  return ok();
}

Status DesktopPlatform::set_launch_at_login(bool enabled) {
  auto path = entry_path(hooks_.context);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!enabled) {
    fs::remove(*path, ec);
    if (ec) return fail("remove " + path->string() + ": " + ec.message());
    return ok();
  }
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("own executable: " + ec.message());
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail("mkdir: " + ec.message());
  return write_autostart_entry(*path, hooks_.context->product_name, exe);
}

std::expected<bool, std::string> DesktopPlatform::launch_at_login() {
  auto path = entry_path(hooks_.context);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  return fs::exists(*path, ec);
}

}  // namespace quillmere::shell::gtk
