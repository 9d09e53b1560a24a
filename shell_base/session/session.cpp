#include "shell_base/session/session.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "registered.hpp"
#include "shell_base/host_preference.hpp"
#include "shell_base/navigation_policy.hpp"
#include "shell_base/session/cookie_store.hpp"
#include "shell_base/session/cookie_transfer.hpp"
#include "shell_base/setup.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"
#include "window_shell/reply.hpp"
#include "window_shell/thread.hpp"

namespace quillmere {

namespace {

struct SessionState {
  std::atomic<bool> cookie_busy{false};
};

// Sets cookie_busy for its lifetime.
class Busy {
 public:
  explicit Busy(shell::App& app) : state_(registered_state<SessionState>(app)) {
    state_->cookie_busy.store(true);
  }
  ~Busy() { state_->cookie_busy.store(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  std::shared_ptr<SessionState> state_;
};

// Window calls act on the main thread only: from here they are handed over and waited for.
shell::Status navigate_on_main_thread(shell::App& app, const std::shared_ptr<shell::Window>& window,
                                      const std::string& url) {
  return shell::ask_main_thread<void>(
      app.is_main_thread(),
      [&app](std::function<void()> task) { return app.post(std::move(task)); },
      [window, url](shell::ReplyChannel<void>::Sender reply) { reply(window->navigate(url)); });
}

// restore_cookies, with `on_read` shown the file's list before it is applied.
std::expected<bool, std::string> restore_from_file(
    shell::App& app, shell::Window& window, const SessionTiming& timing,
    const std::function<void(const std::vector<StoredCookie>&)>& on_read) {
  auto path = cookie_store_path(app);
  if (!path) return std::unexpected(path.error());
  auto read = read_stored_cookies(app, *path);
  if (!read) {
    // The file stays as it is for a run in which the store answers; this one starts signed out.
    log_error("cookies", "restore", "the secret store did not answer: " + read.error());
    return false;
  }
  auto& cookies = *read;
  if (!cookies) return false;
  if (on_read) on_read(*cookies);
  prepare_restored_cookies(*cookies);

  Busy busy(app);
  auto applied = apply_cookies_to_web_view(app, window, *cookies, timing.apply_wait);
  if (!applied) return std::unexpected(applied.error());
  note_restored_cookies(app, *cookies);
  const bool signed_in = std::ranges::any_of(
      *cookies, [](const StoredCookie& c) { return is_sign_in_cookie(c.name); });
  if (signed_in) {
    auto taken = web_view_has_sign_in_cookie(window);
    if (!taken) return shell::fail("auth check after restore: " + taken.error());
    if (!*taken) return shell::fail("auth cookies missing in webview after restore");
  }
  log_line("[cookies] applied " + std::to_string(*applied) + " cookies from disk");
  return true;
}

// A sign-in of the China region on disk starts the web app on that region's host: `url` moved
// there, and the shared home URL with it.
std::optional<std::string> follow_stored_region(shell::App& app, const std::string& url,
                                                SharedHomeUrl* home,
                                                const std::vector<StoredCookie>& cookies) {
  auto china = china_host_in(cookies);
  if (!china) return std::nullopt;
  auto moved = with_host(url, *china);
  if (!moved) return std::nullopt;
  if (home) {
    home->update([&](const std::string& current) { return with_host(current, *china); });
  }
  save_host_preference(app, *china);
  return moved;
}

}  // namespace

bool cookie_busy(shell::App& app) {
  return registered_state<SessionState>(app)->cookie_busy.load();
}

shell::Status save_cookies(shell::App& app, shell::Window& window) {
  // Taken before the busy test and the read: a sign-out that resets the file after this point
  // makes store_cookies drop what this save read.
  const std::uint64_t resets = cookie_file_resets(app);
  if (cookie_busy(app)) return shell::ok();
  auto cookies = read_web_view_cookies(window);
  if (!cookies) return std::unexpected(cookies.error());
  return store_cookies(app, *cookies, resets);
}

void persist_cookies(shell::App& app) {
  auto main = app.get_window(kMainWindowLabel);
  if (!main) return;
  if (auto saved = save_cookies(app, *main); !saved) {
    log_error("cookies", "persist", saved.error());
  }
}

std::expected<bool, std::string> restore_cookies(shell::App& app, shell::Window& window,
                                                 const SessionTiming& timing) {
  return restore_from_file(app, window, timing, {});
}

shell::Status clear_session(shell::App& app, shell::Window& window) {
  Busy busy(app);
  delete_service_cookies(window);
  clear_browsing_data(window);
  return reset_stored_cookies(app);
}

void startup_restore(shell::App& app, std::shared_ptr<shell::Window> window, std::string home_url,
                     SharedHomeUrlPtr home, SessionTiming timing) {
  bool region_followed = false;
  for (auto delay : kRestoreDelays) {
    timing.sleep(delay);
    auto restored = restore_from_file(app, *window, timing, [&](const auto& cookies) {
      if (std::exchange(region_followed, true)) return;
      if (auto moved = follow_stored_region(app, home_url, home.get(), cookies)) {
        home_url = std::move(*moved);
      }
    });
    if (restored && *restored) {
      log_line("[cookies] restored persisted Apple cookies");
      timing.sleep(kAfterRestore);
      break;
    }
    if (restored) {
      log_line("[cookies] no persisted cookies");
      break;
    }
    log_error("cookies", "restore retry", restored.error());
  }
  // Only now does the web app load, with its cookies in place.
  if (auto navigated = navigate_on_main_thread(app, window, home_url); !navigated) {
    log_error("cookies", "navigate after restore", navigated.error());
  }
  auto started = shell::spawn_detached(
      "cookie-poll", [app = app.shared_from_this(), window, timing = std::move(timing)] {
        periodic_save(*app, window, timing);
      });
  if (!started) log_error("cookies", "poll", started.error());
}

void periodic_save(shell::App& app, std::shared_ptr<shell::Window> window, SessionTiming timing) {
  for (;;) {
    timing.sleep(kSaveInterval);
    // Not while an update downloads: it may fail and give the program back, and a session
    // token that changes meanwhile must reach the file in case it succeeds.
    if (tray_base::quitting_for_good(app)) return;
    if (cookie_busy(app)) continue;
    if (auto saved = save_cookies(app, *window); !saved) {
      log_error("cookies", "poll", saved.error());
    }
  }
}

void save_on_sign_in(shell::App& app, std::shared_ptr<shell::Window> window) {
  auto signed_in = web_view_has_sign_in_cookie(*window);
  if (!signed_in) return log_error("cookies", "save on auth", signed_in.error());
  if (!*signed_in) return;
  if (auto saved = save_cookies(app, *window); !saved) {
    log_error("cookies", "save on auth", saved.error());
  }
}

void sign_out(shell::App& app, std::string home_url, SessionTiming timing) {
  auto main = app.get_window(kMainWindowLabel);
  if (!main) return;
  if (auto cleared = clear_session(app, *main); !cleared) {
    log_error("cookies", "sign out", cleared.error());
  }
  clear_host_preference(app);
  timing.sleep(kBeforeSignOutNavigation);
  if (auto navigated = navigate_on_main_thread(app, main, home_url); !navigated) {
    log_error("cookies", "navigate after sign out", navigated.error());
  }
  // Shown even when it was hidden in the tray: the user sees the signed-out page.
  tray_base::request_show_main_window(app);
}

shell::Status start_startup_restore(shell::App& app, std::shared_ptr<shell::Window> window,
                                    SharedHomeUrlPtr home) {
  return shell::spawn_detached("session-restore", [app = app.shared_from_this(), window,
                                                   home_url = home->get(), home = std::move(home)] {
    startup_restore(*app, window, home_url, home);
  });
}

shell::Status start_save_on_sign_in(shell::App& app, std::shared_ptr<shell::Window> window) {
  return shell::spawn_detached(
      "save-on-auth", [app = app.shared_from_this(), window] { save_on_sign_in(*app, window); });
}

shell::Status start_sign_out(shell::App& app, std::string home_url) {
  return shell::spawn_detached(
      "sign-out",
      [app = app.shared_from_this(), home_url = std::move(home_url)] { sign_out(*app, home_url); });
}

}  // namespace quillmere
