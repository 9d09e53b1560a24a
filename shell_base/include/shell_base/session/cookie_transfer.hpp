// Cookies across the border between the web view and the cookie file's records: reading the
// service's cookies, putting saved ones back through the web view's cookie manager, telling a
// signed-in web view, and wiping the web view at sign-out. Timing is the caller's business; every
// call that reaches the web view blocks on the main thread and so must run on another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell_base/session/cookie_store.hpp"
#include "window_shell/app.hpp"
#include "window_shell/cookies.hpp"
#include "window_shell/window.hpp"

namespace quillmere {

// Cookies without a usable expiry get 180 days from now.
inline constexpr std::int64_t kDefaultCookieLifetimeSeconds = 15552000;
inline constexpr std::chrono::milliseconds kCookieApplyWait{20000};

// Now plus 180 days, in whole seconds since 1970; 180 days when the clock reads before 1970.
std::int64_t default_cookie_expiry();

// A cookie of one of the service domains as the record to keep; nothing for any other site, nor
// for a cookie whose text is not UTF-8 (the file cannot hold it).
std::optional<StoredCookie> to_stored_cookie(const shell::WebViewCookie& cookie);

// The service's cookies of the web view, in the order it reports them; "cookies(): {}" on failure.
std::expected<std::vector<StoredCookie>, std::string> read_web_view_cookies(
    shell::Window& web_view);

std::expected<bool, std::string> web_view_has_sign_in_cookie(shell::Window& web_view);

// Tidies records read from the file: normalised domain, a path, a url, an expiry in the future.
void prepare_restored_cookies(std::vector<StoredCookie>& cookies);

// Puts `cookies` into the web view through its cookie manager on the main thread, waiting at most
// `wait` for the answer; the number applied. Not on the main thread.
std::expected<std::size_t, std::string> apply_cookies_to_web_view(
    shell::App& app, shell::Window& web_view, const std::vector<StoredCookie>& cookies,
    std::chrono::milliseconds wait = kCookieApplyWait);

// Failures are logged, and the walk goes on.
void delete_service_cookies(shell::Window& web_view);
// True when the engine reports everything cleared.
bool clear_browsing_data(shell::Window& web_view);

}  // namespace quillmere
