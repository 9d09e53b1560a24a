/*
 * Shows, hides and restyles the main window and decides whether it appears at start-up. The first
 * call of apply_window_preferences restores the window's place and then either leaves it hidden or
 * posts a show, backed by a retry thread and by the page-load handler. These triggers overlap on
 * purpose and are held together by the shared WindowFlags: once the window has been shown, the
 * remaining ones do nothing. The request_ functions hand the work to the app through post_or_run,
 * which is how the retry thread reaches the window.
 */
#include "tray_base/window_behaviour.hpp"
#include "tray_base/window_place.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/tray_host.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

namespace {

std::string main_label(const shell::App& app) {
  auto state = app.state<TrayBaseState>();
  return state ? state->main_window_label : "main";
}

void real_sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

// The shortest text that reads back as the same double, never with an exponent or a trailing
// ".0" (0.8, 1).
std::string decimal(double x) {
  char text[64];
  // to_chars writes a "." whatever the locale, as CSS needs, and adds no terminating zero, hence
  // the string built from the range.
  auto [end, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  if (error != std::errc()) return "1";
  return std::string(text, end);
}

bool starts_minimised_by_settings(const shell::App& app) {
  auto state = app.state<TrayBaseState>();
  return state && state->settings_snapshot().start_minimised;
}

// Without the state the answer is false, so the window is still shown by default.
bool auto_show_off(const shell::App& app) {
  auto state = app.state<TrayBaseState>();
  return state && !state->auto_show;
}

}  // namespace

WindowFlags& window_flags(shell::App& app) {
  return *app.required_state<WindowFlags>("WindowFlags");
}

// Tries the app's own lookup, then compares labels one by one, then settles for the first window
// whatever its label. Null when there are no windows, so callers must check.
std::shared_ptr<shell::Window> find_main_window(shell::App& app) {
  const std::string label = main_label(app);
  if (auto window = app.get_window(label)) return window;
  auto windows = app.windows();
  for (const auto& window : windows)
    if (window->label() == label) return window;
  return windows.empty() ? nullptr : windows.front();
}

void show_main_window(shell::App& app) {
  std::shared_ptr<shell::Window> window = find_main_window(app);
  // Asked for during start-up, the window may be a moment away.
  for (int retry = 0; !window && retry < 5; ++retry) {
    // Blocks the calling thread, for at most 5 × 10 = 50 ms in all.
    real_sleep(std::chrono::milliseconds(10));
    window = find_main_window(app);
  }
  if (!window) return;
  auto state = app.state<TrayBaseState>();
  const bool on_top = state && state->settings_snapshot().always_on_top;
  (void)window->unminimize();
  (void)window->show();
  // Briefly on top, so the window comes in front of whatever has the focus now.
  if (!on_top) (void)window->set_always_on_top(true);
  (void)window->set_focus();
  // Skipped when the setting asks for always on top, since it would switch that off.
  if (!on_top) {
    (void)window->set_always_on_top(false);
    (void)window->set_always_on_top(false);
  }
  if (state) apply_native_opacity(*window, state->settings_snapshot().opacity);
  auto& flags = window_flags(app);
  // Both flags count as settled in retry_initial_show, so the start-up retries end here.
  flags.MAIN_WINDOW_FOCUSED.store(true);
  flags.MAIN_WINDOW_SHOWN.store(true);
}

void hide_main_window(shell::App& app) {
  auto window = find_main_window(app);
  if (!window) return;
  (void)(tray_host_absent(app) ? window->minimize() : window->hide());
  // MAIN_WINDOW_SHOWN stays set on purpose: it means "has been shown once", not "is visible".
  // Clearing it would let the next finished page load bring the hidden window back.
  window_flags(app).MAIN_WINDOW_FOCUSED.store(false);
}

void show_hidden_main_window_minimised(shell::App& app) {
  auto& flags = window_flags(app);
  // Before the preferences are applied it is not settled whether the window starts hidden;
  // apply_window_preferences sets this flag before calling here.
  if (!flags.WINDOW_PREFERENCES_APPLIED.load()) return;
  // A window never shown and not meant to start hidden is left to the normal start-up show.
  if (!flags.MAIN_WINDOW_SHOWN.load() && !should_start_hidden(app)) return;
  auto window = find_main_window(app);
  if (!window) return;
  // When the visibility cannot be read the window is left alone, as if it were visible.
  if (auto visible = window->is_visible(); !visible || *visible) return;
  // Shown first: a window minimised before it is shown comes up restored on some desktops, as
  // showing it also activates it.
  (void)window->show();
  (void)window->minimize();
  flags.MAIN_WINDOW_SHOWN.store(true);
  flags.MAIN_WINDOW_FOCUSED.store(false);
}

void request_show_main_window(shell::App& app) {
  // The shared pointer keeps the app alive until the posted call has run.
  app.post_or_run([fresh = app.shared_from_this()] { show_main_window(*fresh); });
}

void request_hide_main_window(shell::App& app) {
  app.post_or_run([fresh = app.shared_from_this()] { hide_main_window(*fresh); });
}

void set_main_window_always_on_top(shell::App& app, bool on) {
  if (auto window = find_main_window(app)) (void)window->set_always_on_top(on);
}

// Tells whether the window took the alpha; 0.8 becomes 0.8 × 255 = 204.
bool apply_native_opacity(shell::Window& window, double x) {
  const long alpha = std::clamp(std::lround(x * 255.0), 0L, 255L);
  return window.set_opacity(static_cast<std::uint8_t>(alpha)).has_value();
}

void set_main_window_opacity(shell::App& app, double x) {
  // Not a number would make no alpha at all; the settings treat it as fully opaque too.
  x = std::isnan(x) ? 1.0 : std::clamp(x, 0.0, 1.0);
  auto window = find_main_window(app);
  if (!window) return;
  // A working native opacity clears the page's own style, because the two would multiply: 0.5 over
  // a leftover 0.5 looks like 0.25. The style is the fallback when the native call fails.
  if (apply_native_opacity(*window, x)) {
    (void)window->eval("document.documentElement.style.opacity = '';");
  } else {
    (void)window->eval("document.documentElement.style.opacity = '" + decimal(x) + "';");
  }
}

// Can be called again after a settings change: always-on-top and opacity are applied on each call,
// the start-up part below just once.
void apply_window_preferences(shell::App& app) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  const PersistedSettings settings = state->settings_snapshot();
  if (auto window = find_main_window(app)) (void)window->set_always_on_top(settings.always_on_top);
  set_main_window_opacity(app, settings.opacity);

  // exchange returns the old value, so a single caller gets past this line even if two arrive
  // together.
  if (window_flags(app).WINDOW_PREFERENCES_APPLIED.exchange(true)) return;
  // Done before any show is requested, so the window does not appear in one place and jump to
  // another.
  restore_window_place(app);
  if (should_start_hidden(app)) {
    // Hidden only where a tray brings it back; whether there is one may be learnt later.
    if (tray_host_absent(app)) show_hidden_main_window_minimised(app);
    return;
  }
  if (auto_show_off(app)) return;
  request_show_main_window(app);
  // Without the thread the show already posted still comes; nothing to report.
  (void)shell::spawn_detached(
      "show-retry", [fresh = app.shared_from_this()] { retry_initial_show(*fresh, &real_sleep); });
}

// Asks again at about 150, 550 and 1750 ms after the start, and stops as soon as the window has
// been shown or focused. It blocks in `sleep`, so it belongs on a thread of its own; the sleep is
// a parameter so that a caller can replace the real waiting.
void retry_initial_show(shell::App& app, const Sleep& sleep) {
  auto& flags = window_flags(app);
  auto settled = [&] {
    return flags.MAIN_WINDOW_FOCUSED.load() || flags.MAIN_WINDOW_SHOWN.load() ||
           should_start_hidden(app);
  };
  sleep(std::chrono::milliseconds(150));
  if (settled()) return;
  request_show_main_window(app);
  sleep(std::chrono::milliseconds(400));
  if (settled()) return;
  request_show_main_window(app);
  sleep(std::chrono::milliseconds(1200));
  if (settled()) return;
  request_show_main_window(app);
}

bool has_start_minimised_switch(const shell::App& app) {
  return std::ranges::any_of(app.args(),
                             [](const std::string& arg) { return arg == "--start-minimised"; });
}

bool should_start_hidden(shell::App& app) {
  return has_start_minimised_switch(app) || starts_minimised_by_settings(app);
}

// The other instance's arguments are ignored: starting the program again just brings the window
// up.
void handle_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  request_show_main_window(app);
}

void handle_page_load(shell::App& app, shell::Window& window, const shell::PageLoad& load) {
  if (load.kind != shell::PageLoadKind::Finished) return;
  if (window.label() != main_label(app)) return;
  if (should_start_hidden(app) || auto_show_off(app)) return;
  // A reload after the first show must not bring back a window the user has hidden.
  if (window_flags(app).MAIN_WINDOW_SHOWN.load()) return;
  request_show_main_window(app);
}

void handle_window_event(shell::App& app, shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested: {
      // While an update downloads the flag is set too, yet the program may still run on.
      if (quitting_for_good(app)) return;
      // Other windows close normally; closing the main one merely hides it.
      if (event.label != main_label(app)) return;
      event.prevent_close();
      request_hide_main_window(app);
      return;
    }
    case shell::WindowEventKind::Focused:
      if (event.label == main_label(app))
        window_flags(app).MAIN_WINDOW_FOCUSED.store(event.focused);
      return;
    case shell::WindowEventKind::BoundsChanged:
      if (event.label == main_label(app)) note_window_place_changed(app);
      return;
    default:
      return;
  }
}

}  // namespace quillmere::tray_base
