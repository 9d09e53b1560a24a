/*
 * Builds the tray icon and its menu and carries out what the user picks there. build_tray_menu
 * turns the settings and the configured extras into items whose ids come back to
 * handle_menu_event. A toggled setting goes round in a loop: it is flipped and saved, applied to
 * the window or the login entry, announced as an event, and shown by a rebuilt menu. create_tray
 * needs TrayBaseState to be registered first.
 */
#include "tray_base/tray.hpp"

#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/tray_host.hpp"
#include "tray_base/updater/update_flow.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

namespace {

using shell::MenuItem;

MenuItem plain(std::string id, std::string label, bool enabled = true) {
  return {MenuItem::Kind::Plain, std::move(id), std::move(label), enabled, false};
}
MenuItem check(std::string id, std::string label, bool checked) {
  return {MenuItem::Kind::Check, std::move(id), std::move(label), true, checked};
}
MenuItem separator() {
  return {MenuItem::Kind::Separator, "", "", true, false};
}

// Sends the whole settings record, not just the changed flag, so a listener need not merge
// anything. The payload is null if the record cannot be turned into JSON.
void emit_settings_changed(shell::App& app, const TrayBaseState& state) {
  app.emit("settings:changed", settings_payload(state.settings_snapshot()));
}

// Inverts one flag, saving it while the lock is held; a failed save still changes the run, and
// is logged so that a full or read-only disk does not lose the choice unnoticed.
bool toggle(TrayBaseState& state, bool PersistedSettings::*flag) {
  // Held across the flip and the save, so two toggles cannot start from the same value or write
  // their results in the wrong order.
  std::lock_guard lock(state.settings_mutex);
  state.settings.*flag = !(state.settings.*flag);
  if (auto saved = state.save_locked(); !saved) log_error("settings", "save", saved.error());
  return state.settings.*flag;
}

}  // namespace

// handle_menu_event matches these ids as plain text, so an id changed here must change there too.
// Both check marks come from one snapshot of the settings.
std::expected<shell::Menu, std::string> build_tray_menu(shell::App& app) {
  auto state = app.state<TrayBaseState>();
  if (!state) return shell::fail("tray library not initialised");
  const PersistedSettings settings = state->settings_snapshot();
  const std::string& name = state->app_name;

  shell::Menu menu;
  menu.push_back(plain("show", "Show " + name));
  if (state->show_hide_items) menu.push_back(plain("hide", "Hide " + name));
  menu.push_back(separator());
  if (state->always_on_top_item) {
    menu.push_back(check("always-on-top", "Always on Top", settings.always_on_top));
  }
  menu.push_back(check("start-minimised", "Start Minimised", settings.start_minimised));
  std::vector<ExtraMenuItem> extras;
  {
    // Copied under the lock, which is released before the items are built.
    std::lock_guard lock(state->extra_menu_items_mutex);
    extras = state->extra_menu_items;
  }
  // Without extras this separator would sit directly next to the one below.
  if (!extras.empty()) menu.push_back(separator());
  // The prefix keeps an extra item's id apart from the built-in ones: an extra called "quit"
  // arrives as "extra:quit" and does not end the program.
  for (const auto& extra : extras) menu.push_back(plain("extra:" + extra.id, extra.label));
  menu.push_back(separator());
  menu.push_back(plain("check-updates", "Check for Updates"));
  // Disabled, as it only shows text; handle_menu_event has no branch for it.
  menu.push_back(plain("version", "Version " + app.context().version, false));
  menu.push_back(plain("quit", "Quit"));
  return menu;
}

shell::Status refresh_tray_menu(shell::App& app) {
  auto menu = build_tray_menu(app);
  // A failed build returns before anything is published, so the menus on display stay as they
  // were.
  if (!menu) return std::unexpected(menu.error());
  publish_window_menu(app);  // the window's copy of the menu, when it offers one
  // Having no tray is not an error: the window's copy has been published by then.
  if (auto tray = app.tray_by_id(kTrayId)) return tray->set_menu(*menu);
  return shell::ok();
}

shell::Status create_tray(shell::App& app, std::optional<std::string> tooltip) {
  auto state = app.state<TrayBaseState>();
  if (!state) return shell::fail("tray library not initialised");
  auto menu = build_tray_menu(app);
  if (!menu) return std::unexpected(menu.error());
  if (app.context().default_icon_rgba.empty()) return shell::fail("no default window icon");
  shell::TrayOptions options;
  options.id = kTrayId;
  options.tooltip = tooltip.value_or(state->app_name);
  options.menu = std::move(*menu);
  // Leaves the left button to handle_tray_icon_event, which shows the window instead of opening
  // the menu.
  options.menu_on_left_click = false;
  options.on_menu_item = handle_menu_event;
  options.on_icon_event = handle_tray_icon_event;
  options.on_host_changed = handle_tray_host_changed;
  auto tray = app.create_tray(std::move(options));
  if (!tray) return std::unexpected(tray.error());
  watch_tray_host(app);
  // Only once the tray exists: a failed setup starts no checker.
  auto checker = shell::spawn_detached(
      "updater", [app = app.weak_from_this()] { run_periodic_update_checks(app); });
  // The thread holds a weak pointer to the app, so waiting between checks does not by itself keep
  // the app alive.
  if (!checker) return shell::fail("updater thread: " + checker.error());
  return shell::ok();
}

// Launch at login has no setting of its own: it follows start_minimised as currently stored, so
// call this after that flag has changed.
void sync_launch_at_login(shell::App& app) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  (void)app.platform().set_launch_at_login(state->settings_snapshot().start_minimised);
}

void handle_menu_event(shell::App& app, const std::string& id) {
  if (id == "always-on-top" || id == "start-minimised") {
    auto state = app.state<TrayBaseState>();
    if (!state) return;
    if (id == "always-on-top") {
      // toggle has released the settings lock by the time it returns, so the window is changed
      // without it held.
      set_main_window_always_on_top(app, toggle(*state, &PersistedSettings::always_on_top));
    } else {
      const bool start_minimised = toggle(*state, &PersistedSettings::start_minimised);
      sync_launch_at_login(app);
      // Turning the option off also brings the window up; turning it on leaves the window as it
      // is.
      if (!start_minimised) request_show_main_window(app);
    }
    // Comes after the toggle, so that listeners and the menu rebuilt next both see the new value.
    emit_settings_changed(app, *state);
    (void)refresh_tray_menu(app);
  } else if (id == "check-updates") {
    start_update_check(app);
    app.emit("tray:check-updates", nullptr);
  } else if (id == "show") {
    request_show_main_window(app);
  } else if (id == "hide") {
    request_hide_main_window(app);
  } else if (id == "quit") {
    request_quit(app);
  } else if (id.starts_with("extra:")) {
    // Strips every leading prefix, not just the one added by build_tray_menu: "extra:sync" is sent
    // as "sync", and so is "extra:extra:sync".
    std::string_view rest = id;
    while (rest.starts_with("extra:")) rest.remove_prefix(6);
    app.emit("tray:action", std::string(rest));
  }
}

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  using E = shell::TrayIconEvent;
  // Only the release counts, so the press and release of one click ask for the window once. Other
  // buttons do nothing here.
  const bool left_release = event.kind == E::Kind::Click && event.button == E::Button::Left &&
                            event.state == E::State::Up;
  const bool left_double = event.kind == E::Kind::DoubleClick && event.button == E::Button::Left;
  if (left_release || left_double) request_show_main_window(app);
}

}  // namespace quillmere::tray_base
