// What happens to the main web view's navigations and pop-ups: the window-chrome actions that the
// painted title bar signals by navigating to a reserved path, the return to the web app after a
// sign-in lands on the service's root page, pop-ups kept in the main window or handed to the
// browser, and the home URL kept on the service region the user actually uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell_base/home_url.hpp"
#include "window_shell/app.hpp"

namespace quillmere {

enum class ChromeAction { Minimize, Maximize, Close, Refresh };

inline constexpr std::string_view kChromeActionPrefix = "/__icloud_win_chrome__/";

// The action named right after the prefix, wherever the prefix stands in the URL's path.
std::optional<ChromeAction> parse_chrome_action(std::string_view url);

// Main thread. Window actions are posted to the main thread; refresh navigates to `home_url` from
// a thread of its own.
void perform_chrome_action(shell::App& app, ChromeAction action, const std::string& home_url);

// The target is the root page of a service host while the home URL is a deeper page of one.
bool is_root_redirect(std::string_view target, std::string_view home);

// A visit to one of the two service hosts stores it as the preference and moves the home URL to it.
void track_region(shell::App& app, SharedHomeUrl& home, std::string_view host);

// The URL's host, when it has one.
std::optional<std::string> url_host(std::string_view url);
// The URL with its host replaced, scheme, path, query and fragment kept; nothing when refused.
std::optional<std::string> with_host(std::string_view url, std::string_view host);

// The main web view's handlers, on the main thread. The navigation handler answers whether the
// navigation may go on; a new window is always denied, its URL goes elsewhere.
bool navigation_handler(shell::App& app, const std::string& url, const SharedHomeUrlPtr& home);
void new_window_handler(shell::App& app, const std::string& url, const SharedHomeUrlPtr& home);

}  // namespace quillmere
