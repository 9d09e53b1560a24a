#include "tray_base/state.hpp"

#include <system_error>

#include "window_shell/log.hpp"
#include "window_shell/private_files.hpp"

namespace quillmere::tray_base {

namespace fs = std::filesystem;

shell::Status TrayBaseState::save_locked() const {
  if (settings_memory_only) {
    // The user's file stays as it is; the change must not go unnoticed either.
    log_error("settings", "save",
              settings_path.string() +
                  " could not be read at start: the change is kept for this "
                  "run only");
    return shell::ok();
  }
  return save_settings(settings_path, settings);
}

namespace {

fs::path settings_dir(const shell::App& app) {
  if (auto dir = app.app_data_dir()) return *dir;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

}  // namespace

shell::Status tray_base_init(shell::App& app, TrayBaseConfig config) {
  const fs::path dir = settings_dir(app);
  // A folder that cannot be made is reported by the load or save below; one that exists but
  // stays open to others is worth a line of its own. The current directory, the fallback, is
  // not ours to close.
  if (app.app_data_dir()) {
    if (auto made = shell::make_private_dir(dir); !made) {
      std::error_code ec;
      if (fs::is_directory(dir, ec)) log_error("settings", "data folder", made.error());
    }
  }

  auto state = std::make_shared<TrayBaseState>();
  state->settings_path = dir / config.settings_file;
  if (auto loaded = load_settings_detailed(state->settings_path, config.setting_defaults)) {
    state->settings = std::move(*loaded);
  } else {
    // Start-up never dies over the settings. A file that exists but cannot be read stays as it
    // is: overwriting it would destroy whatever the user had there.
    const bool unreadable = loaded.error().kind == SettingsLoadError::Kind::Unreadable;
    log_error("settings", unreadable ? "load" : "save", loaded.error().text);
    state->settings = default_settings(config.setting_defaults);
    state->settings_memory_only = unreadable;
  }
  state->app_name = std::move(config.app_name);
  state->main_window_label = std::move(config.main_window_label);
  state->extra_menu_items = std::move(config.extra_menu_items);
  state->show_hide_items = config.show_hide_items;
  state->always_on_top_item = config.always_on_top_item;
  state->auto_show = config.auto_show;

  app.manage(std::move(state));
  app.manage(std::make_shared<QuitFlag>());
  return shell::ok();
}

}  // namespace quillmere::tray_base
