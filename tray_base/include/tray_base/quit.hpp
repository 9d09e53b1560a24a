// The orderly quit: the quitting flag, the one callback the embedder runs before the program ends
// (bounded in time), and the quit sequence of the tray menu.
#pragma once

#include <chrono>
#include <functional>

#include "window_shell/app.hpp"

namespace quillmere::tray_base {

inline constexpr std::chrono::seconds kBeforeQuitHookBound{5};

// Replaces the hook; dropped when the library is not initialised.
void set_before_quit_hook(shell::App& app, std::function<void()> hook);

// Runs the hook on a "before-quit" thread and waits for it, `bound` at most. `take` empties the
// slot (a quit); otherwise the hook stays registered (an update, which may fail and run on).
// Never call it on the main thread.
void run_before_quit_hook(shell::App& app, bool take,
                          std::chrono::milliseconds bound = kBeforeQuitHookBound);

// True once QuitFlag is set for good: not merely by an update install, which clears it again
// when it fails and gives the program back.
bool quitting_for_good(shell::App& app);

// Set QuitFlag for an update install, and clear it again when the install failed.
void begin_update_install(shell::App& app);
void end_failed_update_install(shell::App& app);

// Marks the program quitting and, on a "quit" thread, runs the hook and then quit_now.
void request_quit(shell::App& app);

// Main thread (or the "quit" thread when posting fails): removes the main window and the tray
// icon and exits with code 0.
void quit_now(shell::App& app);

}  // namespace quillmere::tray_base
