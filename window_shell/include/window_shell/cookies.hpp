// The web view's cookies as the platform reports them, and its cookie manager: the steps a cookie
// goes through to be put into the web view (create, expiry, HTTP-only, secure, same-site, add).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window_shell/result.hpp"

namespace quillmere::shell {

enum class SameSite { None, Lax, Strict };

// One cookie of the web view's profile. Absent fields are what the engine did not report.
struct WebViewCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain{};  // a leading "." marks a domain cookie
  std::optional<std::string> path{};
  std::optional<std::chrono::sys_seconds> expires{};  // absent: a session cookie
  std::optional<bool> secure{};
  std::optional<bool> http_only{};
  std::optional<SameSite> same_site{};

  bool operator==(const WebViewCookie&) const = default;
};

// A cookie being put together for the cookie manager.
class CookieDraft {
 public:
  virtual ~CookieDraft() = default;
  virtual Status set_expires(double seconds_since_1970) = 0;
  virtual Status set_http_only(bool on) = 0;
  virtual Status set_secure(bool on) = 0;
  virtual Status set_same_site(SameSite policy) = 0;
};

// The web view's cookie manager. Main thread only, and only inside Window::with_cookie_manager.
class CookieManager {
 public:
  virtual ~CookieManager() = default;
  // A cookie for `domain` ("." in front: a domain cookie; without: that host only).
  virtual std::expected<std::unique_ptr<CookieDraft>, std::string> create_cookie(
      const std::string& name, const std::string& value, const std::string& domain,
      const std::string& path) = 0;
  // Puts the cookie into the web view, replacing one with the same name, domain and path. `done`
  // runs on the main thread once the engine has really taken it (or refused it), which may be
  // before this returns or later.
  virtual void add_or_update_cookie(std::unique_ptr<CookieDraft> cookie,
                                    std::function<void(Status)> done) = 0;
};

}  // namespace quillmere::shell
