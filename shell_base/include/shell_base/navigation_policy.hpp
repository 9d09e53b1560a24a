// What happens to the main web view's navigations and pop-ups: the window-chrome actions that the
// painted title bar sends as a page message, the return to the web app after a sign-in lands on
// the service's root page, pop-ups kept in the main window or handed to the browser, and the home
// URL kept on the service region the user actually uses. Only the page's top-level document
// speaks for the window: nothing a frame inside the page does reaches these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell_base/home_url.hpp"
#include "window_shell/app.hpp"

namespace quillmere {

enum class ChromeAction { Minimize, Maximize, Close, Refresh };

inline constexpr std::string_view kChromeActionPrefix = "/__icloud_win_chrome__/";

// The action named right after the prefix, wherever the prefix stands in the URL's path. Such a
// navigation is only ever cancelled: the bar sends its actions as messages.
std::optional<ChromeAction> parse_chrome_action(std::string_view url);

// The action of a page message {"chromeAction": "<name>"}.
std::optional<ChromeAction> parse_chrome_message(std::string_view text);
// The item of a page message {"chromeAction": "menu", "item": "<id>"}: a choice from the bar's
// copy of the tray menu.
std::optional<std::string> parse_menu_message(std::string_view text);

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

// The main web view's handlers, on the main thread. The navigation handler answers whether a
// navigation, of the main frame or of any frame, may go on; the main frame's own navigations then
// track the region and return a freshly signed-in user to the web app. A new window is always
// denied, its URL goes elsewhere. A chrome action is carried out only when the top-level document
// sent it.
bool navigation_handler(shell::App& app, const std::string& url);
void main_frame_navigation_handler(shell::App& app, const std::string& url,
                                   const SharedHomeUrlPtr& home);
void new_window_handler(shell::App& app, const std::string& url);
void page_message_handler(shell::App& app, const shell::PageMessage& message,
                          const SharedHomeUrlPtr& home);

}  // namespace quillmere
