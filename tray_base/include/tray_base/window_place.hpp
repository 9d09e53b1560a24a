// Where the main window was: its normal bounds and maximised state, kept in the settings as
// "windowBounds" ({"x", "y", "width", "height", "maximized"}, logical pixels), written once a move
// or resize has settled and put back at the next start on a monitor that exists then.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "window_shell/app.hpp"

namespace quillmere::tray_base {

struct WindowPlace {
  shell::WindowBounds bounds;
  bool maximized = false;
  bool operator==(const WindowPlace&) const = default;
};

// A stored value that is not a place (a missing member, a size below one pixel, a number out of
// range) reads as none and is left as it is.
std::optional<WindowPlace> parse_window_place(const nlohmann::ordered_json& value);
nlohmann::ordered_json window_place_json(const WindowPlace& place);

// The bounds moved onto the monitor they overlap most (else the nearest, the primary on a tie),
// shrunk to its work area where larger. Without monitors the bounds stay as they are.
shell::WindowBounds clamp_to_monitors(const shell::WindowBounds& bounds,
                                      std::span<const shell::MonitorArea> monitors);

// How long the window must keep still before its place is written.
inline constexpr std::chrono::milliseconds kWindowPlaceSettle{500};

// Main thread, before the first show: puts the main window where the settings say.
void restore_window_place(shell::App& app);
// Main thread: the main window moved or was resized; its place is written once it settles.
void note_window_place_changed(shell::App& app);
// Main thread: writes the main window's place now if a change is still waiting to be written.
void flush_window_place(shell::App& app);

}  // namespace quillmere::tray_base
