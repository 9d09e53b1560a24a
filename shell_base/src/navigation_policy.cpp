#include "shell_base/navigation_policy.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell_base/host_preference.hpp"
#include "shell_base/load_recovery.hpp"
#include "shell_base/navigation.hpp"
#include "shell_base/service_domain.hpp"
#include "shell_base/session/cookie_transfer.hpp"
#include "shell_base/setup.hpp"
#include "tray_base/tray_host.hpp"
#include "tray_base/web_url.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere {

namespace {

constexpr auto kRootRedirectDelay = std::chrono::milliseconds(200);

std::string_view trimmed_path(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// A worker the program cannot do without: one that cannot start ends the program.
void spawn_or_stop(shell::App& app, const std::string& name, std::function<void()> body) {
  if (auto started = shell::spawn_detached(name, std::move(body)); !started) {
    log_line("[shell] spawning the " + name + " thread failed: " + started.error());
    app.exit(101);
  }
}

// On the main thread, once the current callback has returned.
void with_main_window(shell::App& app, std::function<void(shell::Window&)> act) {
  auto fresh = app.shared_from_this();
  (void)app.post([fresh, act = std::move(act)] {
    if (auto main = fresh->get_window(kMainWindowLabel)) act(*main);
  });
}

bool is_service_host_page(std::string_view url, bool root) {
  auto parsed = read_web_url(url);
  if (!parsed || !parsed->has_authority()) return false;
  if (!classify_service_host(parsed->host())) return false;
  return trimmed_path(parsed->encoded_path()).empty() == root;
}

std::optional<ChromeAction> chrome_action_named(std::string_view name) {
  if (name == "minimize") return ChromeAction::Minimize;
  if (name == "maximize") return ChromeAction::Maximize;
  if (name == "close") return ChromeAction::Close;
  if (name == "refresh") return ChromeAction::Refresh;
  return std::nullopt;
}

}  // namespace

std::optional<ChromeAction> parse_chrome_action(std::string_view url) {
  auto parsed = read_web_url(url);
  if (!parsed) return std::nullopt;
  std::string_view path = parsed->encoded_path();
  const auto at = path.find(kChromeActionPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(at + kChromeActionPrefix.size());
  return chrome_action_named(name.substr(0, name.find('/')));
}

std::optional<ChromeAction> parse_chrome_message(std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto name = message.find("chromeAction");
  if (name == message.end() || !name->is_string()) return std::nullopt;
  return chrome_action_named(name->get<std::string>());
}

std::optional<std::string> parse_menu_message(std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto name = message.find("chromeAction");
  auto item = message.find("item");
  if (name == message.end() || *name != "menu" || item == message.end() || !item->is_string()) {
    return std::nullopt;
  }
  return item->get<std::string>();
}

void perform_chrome_action(shell::App& app, ChromeAction action, const std::string& home_url) {
  switch (action) {
    case ChromeAction::Minimize:
      with_main_window(app, [](shell::Window& main) { (void)main.minimize(); });
      return;
    case ChromeAction::Maximize:
      with_main_window(app, [](shell::Window& main) {
        auto maximized = main.is_maximized();
        (void)(maximized && *maximized ? main.unmaximize() : main.maximize());
      });
      return;
    case ChromeAction::Close:
      // Hidden, never closed: the program lives on in the tray.
      tray_base::request_hide_main_window(app);
      return;
    case ChromeAction::Refresh:
      // After this page message's handler, never from inside it.
      with_main_window(app, [home_url](shell::Window& main) { (void)main.navigate(home_url); });
      return;
  }
}

bool is_root_redirect(std::string_view target, std::string_view home) {
  return is_service_host_page(home, false) && is_service_host_page(target, true);
}

std::optional<std::string> url_host(std::string_view url) {
  auto parsed = read_web_url(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  return parsed->host();
}

std::optional<std::string> with_host(std::string_view url, std::string_view host) {
  auto parsed = read_web_url(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  try {
    boost::urls::url changed(*parsed);
    changed.set_host(host);
    return std::string(changed.buffer());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void track_region(shell::App& app, SharedHomeUrl& home, std::string_view host) {
  auto classified = classify_service_host(host);
  if (!classified) return;
  save_host_preference(app, *classified);
  home.update([&](const std::string& current) -> std::optional<std::string> {
    if (url_host(current) == classified) return std::nullopt;
    return with_host(current, *classified);
  });
}

bool navigation_handler(shell::App&, const std::string& url) {
  // Any frame may navigate to the reserved path; none of them speaks for the window that way.
  return !parse_chrome_action(url);
}

void main_frame_navigation_handler(shell::App& app, const std::string& url,
                                   const SharedHomeUrlPtr& home) {
  if (auto host = url_host(url)) track_region(app, *home, *host);
  std::string home_url = home->get();
  if (is_root_redirect(url, home_url)) {
    // The service sends a freshly signed-in user to its root page: back to the web app.
    spawn_or_stop(app, "sign-in-return", [fresh = app.shared_from_this(), home_url] {
      std::this_thread::sleep_for(kRootRedirectDelay);
      auto main = fresh->get_window(kMainWindowLabel);
      if (!main) return;
      if (auto signed_in = web_view_has_sign_in_cookie(*main); signed_in && *signed_in) {
        navigate_main(*fresh, home_url);
      }
    });
  }
}

void new_window_handler(shell::App& app, const std::string& url) {
  // Frames open windows too: the reserved path does nothing, and the region follows only once the
  // main frame has gone to the service.
  if (parse_chrome_action(url)) return;
  auto host = url_host(url);
  if (host && is_service_domain(*host)) {
    // Service and sign-in pages open in the main window, never in a second one.
    spawn_or_stop(app, "pop-up", [fresh = app.shared_from_this(), url] {
      auto main = fresh->get_window(kMainWindowLabel);
      if (!main) return;
      auto navigate = [main, url] {
        if (auto done = main->navigate(url); !done) {
          log_error("cookies", "navigate auth window", done.error());
        }
      };
      if (!fresh->post(navigate)) log_error("cookies", "navigate auth window", "no main loop");
    });
    return;
  }
  if (url.starts_with("about:blank")) return;
  if (tray_base::is_openable_url(url)) (void)app.platform().open_url(url);
}

void page_message_handler(shell::App& app, const shell::PageMessage& message,
                          const SharedHomeUrlPtr& home) {
  if (!message.main_frame) return;
  if (auto action = parse_chrome_message(message.text)) {
    // The error page's Refresh, and its Try Again, load the address that failed.
    perform_chrome_action(app, *action, refresh_target(app, message.frame_url, home->get()));
  } else if (auto item = parse_menu_message(message.text)) {
    tray_base::handle_window_menu_choice(app, *item);
  }
}

}  // namespace quillmere
