// The program's shortcuts. The window reports only the keys the page left alone, so a key the page
// consumes stays the page's; which key does what is decided here, and each maps to something the
// program already does (the bar's Refresh and Close, the tray's Quit) or to a window operation.
#pragma once

#include <optional>
#include <string>

#include "shell_base/home_url.hpp"
#include "tray_base/settings.hpp"
#include "window_shell/app.hpp"

namespace quillmere {

enum class KeyCommand {
  Refresh,
  Find,
  Print,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  FullScreen,
  Close,
  Quit,
  Back,
  Undo,
  Redo,
};

std::optional<KeyCommand> key_command(const shell::KeyPress& key);

// Page zoom as a browser steps it, from 0.5 to 3.0; kept in the settings as "zoom".
inline constexpr std::string_view kZoomSettingKey = "zoom";
// The next step up (`direction` > 0) or down from `current`, which need not be a step itself.
double next_zoom(double current, int direction);
// The stored level, 1.0 when none is stored or it is no usable number; kept within the steps.
double stored_zoom(const tray_base::PersistedSettings& settings);

// Main thread: applies the stored zoom to `window`.
void apply_stored_zoom(shell::App& app, shell::Window& window);

// Main thread: the window's key handler; true when the key was a shortcut.
bool key_press_handler(shell::App& app, shell::Window& window, const shell::KeyPress& key,
                       const SharedHomeUrlPtr& home);

}  // namespace quillmere
