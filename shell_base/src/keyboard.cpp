#include "shell_base/keyboard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "shell_base/load_recovery.hpp"
#include "shell_base/navigation_policy.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "window_shell/log.hpp"

namespace quillmere {

namespace {

constexpr std::array kZoomSteps = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                   1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
// Levels read back from the file may differ from a step in the last bits.
constexpr double kZoomSlack = 1e-6;

std::optional<KeyCommand> ctrl_command(const shell::KeyPress& key) {
  const std::string& k = key.key;
  // "+" is Shift+"=" on many layouts, so Shift does not matter to the zoom keys.
  if (k == "=" || k == "+") return KeyCommand::ZoomIn;
  if (k == "-") return KeyCommand::ZoomOut;
  if (k == "0") return KeyCommand::ZoomReset;
  if (k == "z") return key.shift ? KeyCommand::Redo : KeyCommand::Undo;
  if (key.shift) return std::nullopt;
  if (k == "r") return KeyCommand::Refresh;
  if (k == "f") return KeyCommand::Find;
  if (k == "p") return KeyCommand::Print;
  if (k == "w") return KeyCommand::Close;
  if (k == "q") return KeyCommand::Quit;
  return std::nullopt;
}

void change_zoom(shell::App& app, shell::Window& window, KeyCommand command) {
  auto state = app.state<tray_base::TrayBaseState>();
  double level = 1.0;
  if (state) {
    std::lock_guard lock(state->settings_mutex);
    const double current = stored_zoom(state->settings);
    level = command == KeyCommand::ZoomReset
                ? 1.0
                : next_zoom(current, command == KeyCommand::ZoomIn ? 1 : -1);
    auto& stored = state->settings.extra[std::string(kZoomSettingKey)];
    if (!stored.is_number() || stored.get<double>() != level) {
      stored = level;
      if (auto saved = state->save_locked(); !saved)
        log_error("settings", "save zoom", saved.error());
    }
  } else if (auto current = window.zoom()) {
    level = command == KeyCommand::ZoomReset
                ? 1.0
                : next_zoom(*current, command == KeyCommand::ZoomIn ? 1 : -1);
  }
  (void)window.set_zoom(level);
}

void toggle_full_screen(shell::Window& window) {
  auto full = window.is_fullscreen();
  (void)window.set_fullscreen(!(full && *full));
}

}  // namespace

std::optional<KeyCommand> key_command(const shell::KeyPress& key) {
  if (key.meta) return std::nullopt;
  if (key.ctrl && !key.alt) return ctrl_command(key);
  if (key.alt && !key.ctrl && !key.shift) {
    if (key.key == "Left") return KeyCommand::Back;
    return std::nullopt;
  }
  if (key.ctrl || key.alt || key.shift) return std::nullopt;
  if (key.key == "F5") return KeyCommand::Refresh;
  if (key.key == "F11") return KeyCommand::FullScreen;
  if (key.key == "BrowserBack") return KeyCommand::Back;
  return std::nullopt;
}

double next_zoom(double current, int direction) {
  if (!std::isfinite(current)) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > current + kZoomSlack) return step;
    }
    return kZoomSteps.back();
  }
  for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
    if (*step < current - kZoomSlack) return *step;
  }
  return kZoomSteps.front();
}

double stored_zoom(const tray_base::PersistedSettings& settings) {
  auto found = settings.extra.find(std::string(kZoomSettingKey));
  if (found == settings.extra.end() || !found->second.is_number()) return 1.0;
  const double level = found->second.get<double>();
  if (!std::isfinite(level)) return 1.0;
  return std::clamp(level, kZoomSteps.front(), kZoomSteps.back());
}

void apply_stored_zoom(shell::App& app, shell::Window& window) {
  auto state = app.state<tray_base::TrayBaseState>();
  if (!state) return;
  double level = 1.0;
  {
    std::lock_guard lock(state->settings_mutex);
    level = stored_zoom(state->settings);
  }
  if (level != 1.0) (void)window.set_zoom(level);
}

bool key_press_handler(shell::App& app, shell::Window& window, const shell::KeyPress& key,
                       const SharedHomeUrlPtr& home) {
  auto command = key_command(key);
  if (!command) return false;
  switch (*command) {
    case KeyCommand::Refresh:
      // On the error page, Refresh tries the address that failed again.
      perform_chrome_action(app, ChromeAction::Refresh,
                            refresh_target(app, window.url(), home->get()));
      break;
    case KeyCommand::Close:
      perform_chrome_action(app, ChromeAction::Close, home->get());
      break;
    case KeyCommand::Quit:
      tray_base::request_quit(app);
      break;
    case KeyCommand::Find:
      (void)window.show_find_bar();
      break;
    case KeyCommand::Print:
      (void)window.print_page();
      break;
    case KeyCommand::ZoomIn:
    case KeyCommand::ZoomOut:
    case KeyCommand::ZoomReset:
      change_zoom(app, window, *command);
      break;
    case KeyCommand::FullScreen:
      toggle_full_screen(window);
      break;
    case KeyCommand::Back:
      (void)window.go_back();
      break;
    case KeyCommand::Undo:
      (void)window.run_edit_command(shell::EditCommand::Undo);
      break;
    case KeyCommand::Redo:
      (void)window.run_edit_command(shell::EditCommand::Redo);
      break;
  }
  return true;
}

}  // namespace quillmere
