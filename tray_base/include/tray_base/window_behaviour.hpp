// The main window of a tray program: created hidden, shown once start-up allows it, hidden instead
// of closed, brought back by the tray or a second start; its always-on-top and opacity
// preferences; the handlers the tray library gives the window shell.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window_shell/app.hpp"

namespace quillmere::tray_base {

// The three window flags. There is one application per process, so one set per application is
// the process's set. The program's setup registers it; asking before that throws
// std::logic_error naming WindowFlags.
struct WindowFlags {
  std::atomic<bool> MAIN_WINDOW_FOCUSED{false};
  std::atomic<bool> MAIN_WINDOW_SHOWN{false};
  std::atomic<bool> WINDOW_PREFERENCES_APPLIED{false};
};
WindowFlags& window_flags(shell::App& app);

// The window labelled as TrayBaseState says ("main" without it), else any web-view window.
std::shared_ptr<shell::Window> find_main_window(shell::App& app);

// Main thread only. Without a tray host (tray_host.hpp) hiding minimises instead: a hidden window
// would have no way back.
void show_main_window(shell::App& app);
void hide_main_window(shell::App& app);
// Main thread only: a main window kept hidden for the tray (started minimised, or closed to the
// tray) is put on the desktop minimised, for a desktop that has no tray to bring it back from.
// A window that is on screen, or still waiting for its first show, is left alone.
void show_hidden_main_window_minimised(shell::App& app);

// Any thread: posted to the main thread, or run at once when posting fails (the window calls then
// refuse to act off the main thread, so from a worker nothing happens).
void request_show_main_window(shell::App& app);
void request_hide_main_window(shell::App& app);

void set_main_window_always_on_top(shell::App& app, bool on);
// x is clamped to 0..1. The window itself fades where the platform can; otherwise the page does.
void set_main_window_opacity(shell::App& app, double x);
bool apply_native_opacity(shell::Window& window, double x);

// Once, at the end of the shell's setup: always on top, opacity, and the first show.
void apply_window_preferences(shell::App& app);

using Sleep = std::function<void(std::chrono::milliseconds)>;
// Asks for the first show up to three more times in the first two seconds, until it has run.
void retry_initial_show(shell::App& app, const Sleep& sleep);

bool has_start_minimised_switch(const shell::App& app);
bool should_start_hidden(shell::App& app);

// The builder registrations: the URL opener with its link interception, the single instance, and
// handle_page_load as the page-load handler of every web view.
shell::Builder& install_tray_base_services(shell::Builder& builder);

void handle_second_instance(shell::App& app, const std::vector<std::string>& args,
                            const std::string& cwd);
void handle_page_load(shell::App& app, shell::Window& window, const shell::PageLoad& load);
void handle_window_event(shell::App& app, shell::WindowEvent& event);

// The URL opener's link interception: a primary-button click on a link (not with Meta or Alt)
// that targets "_blank", a middle click on any link, or a click on any link with Ctrl or Shift
// held, to an http, https, mailto or tel URL opens in the desktop's default handler instead of
// the program.
bool opens_in_default_browser(const shell::NavigationAction& action);
// The URLs the URL opener hands on: http, https, mailto and tel, read as the engine reads them
// (web_url.hpp), so the blanks it drops do not hide a link and an address it refuses is none.
bool is_openable_url(std::string_view url);

// What becomes of a navigation whose URL the web view does not show itself.
enum class ForeignUrl {
  None,     // the web view shows it (web pages, the program's own pages): left to the handlers
  Desktop,  // another scheme (mailto:, tel:, a desktop program's) the user asked for: handed on
  Refused,  // a file: URL, or another scheme no user action asked for: cancelled, never opened
};
// `app_url` is any address of the program's own pages, for its scheme.
ForeignUrl classify_foreign_url(const shell::NavigationAction& action, std::string_view app_url);

}  // namespace quillmere::tray_base
