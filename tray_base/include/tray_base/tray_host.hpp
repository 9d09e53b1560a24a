// Whether the desktop shows the tray icon. Without a host the icon and its menu are nowhere on
// screen, so the program must not leave its window where only they lead back: the main window
// then minimises where it would hide and starts minimised where it would start hidden, and the
// window itself offers the tray menu (its painted bar shows a menu button). The host can come and
// go while the program runs; the tray behaviour returns with it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "window_shell/app.hpp"

namespace quillmere::tray_base {

enum class TrayHost { Unknown, Present, Absent };

// How long a tray that has not said whether a host shows it is given before it counts as having
// none. The answer is one round trip on the session bus, milliseconds even on a loaded desktop at
// login; a desktop that has not answered in 2 s has no panel that will pick the icon up, and a
// user who started the program minimised should not wait longer for the window's taskbar entry.
inline constexpr std::chrono::milliseconds kTrayHostGrace{2000};

// Registered the first time it is asked for, like the window flags.
struct TrayHostState {
  std::atomic<TrayHost> host{TrayHost::Unknown};
};

TrayHost tray_host(shell::App& app);
bool tray_host_absent(shell::App& app);

// Main thread: the tray reports that a host shows it now, or that none does. The first change to
// "none" and every return of a host is logged once.
void handle_tray_host_changed(shell::App& app, bool present);
// Main thread, once the tray exists: takes what the tray knows already; if it still knows nothing
// `grace` later, it counts as having no host.
void watch_tray_host(shell::App& app, std::chrono::milliseconds grace = kTrayHostGrace);

// The event that carries the window's menu: window_menu_payload() after every change of the tray
// menu or of the host.
inline constexpr const char* kWindowMenuEvent = "tray:window-menu";
// The tray menu as the window offers it while no host shows the tray: an array of
// {"id", "label", "kind" ("plain", "check" or "separator"), "enabled", "checked"}; null while a
// host shows it (or that is not known yet), and when the menu cannot be built.
nlohmann::json window_menu_payload(shell::App& app);
void publish_window_menu(shell::App& app);

// Any thread: an item chosen from the window's menu. Handled as a click on the tray menu's item,
// on the main thread after the caller's callback, and only while the window offers the menu and
// shows that item enabled.
void handle_window_menu_choice(shell::App& app, const std::string& id);

}  // namespace quillmere::tray_base
