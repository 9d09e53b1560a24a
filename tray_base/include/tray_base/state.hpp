// The tray library's configuration and its two registered state objects, and the initialisation
// that loads the settings and registers them with the application.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tray_base/settings.hpp"
#include "window_shell/app.hpp"
#include "window_shell/result.hpp"

namespace quillmere::tray_base {

struct ExtraMenuItem {
  std::string id;
  std::string label;
};

// Starts from the library defaults; the shell overrides fields.
struct TrayBaseConfig {
  std::string app_name = "App";
  std::string settings_file = "settings.json";
  std::vector<ExtraMenuItem> extra_menu_items;
  std::string main_window_label = "main";
  JsonMap setting_defaults;
  bool show_hide_items = true;
  bool always_on_top_item = true;
  bool auto_show = true;
};

using BeforeQuitHook = std::function<void()>;

// Registered once by tray_base_init and never replaced. Each lock guards only the field(s) right
// below it; no code holds two of them at once.
struct TrayBaseState {
  std::string app_name;
  std::filesystem::path settings_path;
  std::string main_window_label;

  // A writer holds the lock from its change through save_locked(); a reader copies under it.
  mutable std::mutex settings_mutex;
  PersistedSettings settings;
  // Set at start-up when the settings file exists but could not be read: the settings then live
  // in memory only and the user's file is never overwritten. Fixed after registration.
  bool settings_memory_only = false;

  mutable std::mutex extra_menu_items_mutex;
  std::vector<ExtraMenuItem> extra_menu_items;

  mutable std::mutex before_quit_hook_mutex;
  std::shared_ptr<BeforeQuitHook> before_quit_hook;  // null when none is set

  bool show_hide_items = true;
  bool always_on_top_item = true;
  bool auto_show = true;

  // Call with settings_mutex held: writes `settings` to settings_path, or, when the settings are
  // memory-only, logs that the change is not written and succeeds.
  shell::Status save_locked() const;

  // Locks, lets `change` edit the settings, saves, unlocks. A failed save leaves the change in
  // memory and returns the error.
  template <class Change>
  shell::Status update_settings(Change&& change) {
    std::lock_guard lock(settings_mutex);
    std::forward<Change>(change)(settings);
    return save_locked();
  }

  PersistedSettings settings_snapshot() const {
    std::lock_guard lock(settings_mutex);
    return settings;
  }
};

// True once the program is ending. Read and written with atomic loads and exchanges.
struct QuitFlag {
  std::atomic<bool> value{false};
  // Update installs under way: each sets `value` and clears it again when it fails, so while one
  // runs a set flag is not yet the end. See quitting_for_good() in quit.hpp.
  std::mutex installs_mutex;
  int installs = 0;
};

// Loads the settings from the application's data directory and registers TrayBaseState and
// QuitFlag. Called once from the shell's setup step. A settings file that cannot be read, or
// defaults that cannot be written, are logged and start-up goes on with the defaults in memory.
shell::Status tray_base_init(shell::App& app, TrayBaseConfig config);

}  // namespace quillmere::tray_base
