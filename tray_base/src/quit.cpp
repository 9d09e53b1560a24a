/*
 * Carries the program from a quit request to its exit. request_quit raises the quit flag, then a
 * separate thread runs the hook held in TrayBaseState and posts quit_now, which takes down the
 * window and tray. An update install raises the same flag but is also counted under
 * installs_mutex, so quitting_for_good can tell it from a plain quit.
 */
#include "tray_base/quit.hpp"

#include <future>

#include "tray_base/state.hpp"
#include "tray_base/tray.hpp"
#include "tray_base/window_behaviour.hpp"
#include "tray_base/window_place.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

void set_before_quit_hook(shell::App& app, std::function<void()> hook) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  std::lock_guard lock(state->before_quit_hook_mutex);
  // A new shared object each time, so a run already holding the earlier hook keeps it alive and
  // unchanged.
  state->before_quit_hook = std::make_shared<BeforeQuitHook>(std::move(hook));
}

void run_before_quit_hook(shell::App& app, bool take, std::chrono::milliseconds bound) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  std::shared_ptr<BeforeQuitHook> hook;
  {
    std::lock_guard lock(state->before_quit_hook_mutex);
    // Taking empties the slot under the lock, so a second quit finds no hook to run again.
    hook = take ? std::move(state->before_quit_hook) : state->before_quit_hook;
    if (take) state->before_quit_hook.reset();
  }
  if (!hook || !*hook) return;
  // Shared with the thread, because a hook that outlasts `bound` still sets the promise after this
  // function has returned.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto started = shell::spawn_detached("before-quit", [hook, done]() mutable {
    try {
      (*hook)();
    } catch (...) {
      // A failing hook must not stop the quit.
    }
    done->set_value();
  });
  if (!started) return;
  finished.wait_for(bound);
}

bool quitting_for_good(shell::App& app) {
  auto flag = app.state<QuitFlag>();
  if (!flag) return false;
  // Under the lock a failing install cannot clear the flag between the two reads.
  std::lock_guard lock(flag->installs_mutex);
  // During an install the flag is true but installs is 1, so the answer is false.
  return flag->value.load() && flag->installs == 0;
}

void begin_update_install(shell::App& app) {
  auto flag = app.state<QuitFlag>();
  if (!flag) return;
  std::lock_guard lock(flag->installs_mutex);
  ++flag->installs;
  flag->value.exchange(true);
}

void end_failed_update_install(shell::App& app) {
  auto flag = app.state<QuitFlag>();
  if (!flag) return;
  std::lock_guard lock(flag->installs_mutex);
  flag->value.exchange(false);
  --flag->installs;
}

void quit_now(shell::App& app) {
  // Comes before destroy, while there is still a window whose place can be written.
  flush_window_place(app);
  if (auto main = find_main_window(app)) (void)main->destroy();
  if (auto tray = app.tray_by_id(kTrayId)) (void)tray->set_visible(false);
  app.request_exit(0);
}

void request_quit(shell::App& app) {
  if (auto quitting = app.state<QuitFlag>()) quitting->value.store(true);
  (void)shell::spawn_detached("quit", [app = app.shared_from_this()] {
    run_before_quit_hook(*app, true);
    // If the post is refused, the quit goes ahead on this thread instead of being lost.
    if (!app->post([app] { quit_now(*app); })) quit_now(*app);
  });
}

}  // namespace quillmere::tray_base
