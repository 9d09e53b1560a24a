// The tray icon and its menu, rebuilt from the library state and the live settings after every
// change, and the actions of its items.
#pragma once

#include <optional>
#include <string>

#include "window_shell/app.hpp"

namespace quillmere::tray_base {

inline constexpr const char* kTrayId = "main-tray";

// Creates the icon with the default window icon; `tooltip` defaults to the app name.
shell::Status create_tray(shell::App& app, std::optional<std::string> tooltip = std::nullopt);
std::expected<shell::Menu, std::string> build_tray_menu(shell::App& app);
shell::Status refresh_tray_menu(shell::App& app);
void handle_menu_event(shell::App& app, const std::string& id);
void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);
void sync_launch_at_login(shell::App& app);

}  // namespace quillmere::tray_base
