#include "shell_base/load_recovery.hpp"

#include <algorithm>

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include "shell_base/setup.hpp"
#include "tray_base/web_url.hpp"
#include "window_shell/log.hpp"

namespace quillmere {

namespace {

constexpr auto kFirstRetry = std::chrono::seconds(5);
constexpr auto kLongestRetry = std::chrono::seconds(60);

bool is_web_address(std::string_view url) {
  auto parsed = read_web_url(url);
  return parsed && (parsed->scheme_id() == boost::urls::scheme::http ||
                    parsed->scheme_id() == boost::urls::scheme::https);
}

// Never from inside the engine's callback: the window goes there once the callback is over.
void navigate_later(shell::App& app, const std::string& url) {
  (void)app.post([fresh = app.shared_from_this(), url] {
    if (auto main = fresh->get_window(kMainWindowLabel)) (void)main->navigate(url);
  });
}

}  // namespace

std::string_view reason_name(shell::LoadFailureKind kind) {
  switch (kind) {
    case shell::LoadFailureKind::Offline:
      return "offline";
    case shell::LoadFailureKind::NameNotResolved:
      return "dns";
    case shell::LoadFailureKind::ConnectionRefused:
      return "refused";
    case shell::LoadFailureKind::ConnectionDropped:
      return "dropped";
    case shell::LoadFailureKind::Certificate:
      return "certificate";
    case shell::LoadFailureKind::Other:
      break;
  }
  return "other";
}

std::string load_error_page_url(shell::App& app, const shell::LoadFailure& failure) {
  // Everything but the unreserved characters escaped: a "+" left bare would read as a blank.
  return app.app_url(kLoadErrorPage) + "?reason=" + std::string(reason_name(failure.kind)) +
         "&url=" + boost::urls::encode(failure.url, boost::urls::unreserved_chars);
}

std::optional<std::string> failed_address_of(shell::App& app, std::string_view url) {
  const std::string page = app.app_url(kLoadErrorPage);
  if (!url.starts_with(page) || url.size() == page.size() || url[page.size()] != '?') {
    return std::nullopt;
  }
  auto parsed = boost::urls::parse_uri_reference(url.substr(page.size()));
  if (!parsed) return std::nullopt;
  auto found = parsed->params().find("url");
  if (found == parsed->params().end() || !(*found).has_value) return std::nullopt;
  std::string address = (*found).value;
  if (!is_web_address(address)) return std::nullopt;
  return address;
}

std::chrono::milliseconds retry_delay(int attempt) {
  std::chrono::milliseconds delay = kFirstRetry;
  for (int i = 0; i < attempt && delay < kLongestRetry; ++i) delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, kLongestRetry);
}

std::string refresh_target(shell::App& app, std::string_view current_url, std::string home_url) {
  if (auto failed = failed_address_of(app, current_url)) return *failed;
  return home_url;
}

void LoadRecovery::load_failed(shell::App& app, const shell::LoadFailure& failure) {
  log_error("shell", "loading a page (" + std::string(reason_name(failure.kind)) + ")",
            failure.message);
  // Our own pages do not fail for the network, and only a web address can be tried again.
  if (app.platform().is_app_url(failure.url) || !is_web_address(failure.url)) return;
  navigate_later(app, load_error_page_url(app, failure));
}

void LoadRecovery::main_frame_navigation(shell::App& app, const std::string& url) {
  if (auto failed = failed_address_of(app, url)) {
    // The error page, after a first failure or after a retry that failed too. Back to an older
    // error page resumes that address.
    attempts_ = failed_url_ == failed ? attempts_ + 1 : 0;
    failed_url_ = std::move(failed);
    retrying_ = false;
    arm(app);
    return;
  }
  ++generation_;
  if (failed_url_ && url == *failed_url_) {
    retrying_ = true;
    return;
  }
  failed_url_.reset();
  retrying_ = false;
}

void LoadRecovery::page_loaded(shell::App& app, const std::string& url) {
  if (failed_address_of(app, url)) return;
  ++generation_;
  failed_url_.reset();
  retrying_ = false;
}

void LoadRecovery::network_changed(shell::App& app, bool available) {
  if (available && failed_url_ && !retrying_) retry(app);
}

void LoadRecovery::arm(shell::App& app) {
  const std::uint64_t armed = ++generation_;
  (void)app.post_after(retry_delay(attempts_),
                       [weak = weak_from_this(), app = app.weak_from_this(), armed] {
                         auto self = weak.lock();
                         auto alive = app.lock();
                         if (!self || !alive || self->generation_ != armed) return;
                         if (self->failed_url_ && !self->retrying_) self->retry(*alive);
                       });
}

void LoadRecovery::retry(shell::App& app) {
  ++generation_;
  retrying_ = true;
  navigate_later(app, *failed_url_);
}

}  // namespace quillmere
