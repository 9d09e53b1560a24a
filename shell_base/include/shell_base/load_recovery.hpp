// A page that could not be loaded at all (offline, a failed name lookup, a refused or broken
// connection, an untrusted certificate) is no dead end: the main window shows the program's own
// error page instead, which names the address and offers Try Again, and the address is tried again
// by itself when the network comes back and otherwise after 5, 10, 20, 40 and then every 60
// seconds, for as long as the error page is shown. An HTTP error the server sends is its own page.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/app.hpp"

namespace quillmere {

// The embedded page shown in place of the page that failed; the failed address and the reason
// ("offline", "dns", "refused", "dropped", "certificate", "other") travel in its query.
inline constexpr std::string_view kLoadErrorPage = "load-error.html";

std::string_view reason_name(shell::LoadFailureKind kind);
std::string load_error_page_url(shell::App& app, const shell::LoadFailure& failure);
// The address that the error page at `url` stands for; nothing for any other URL.
std::optional<std::string> failed_address_of(shell::App& app, std::string_view url);

// How long the error page waits before the `attempt`-th automatic retry (0 the first).
std::chrono::milliseconds retry_delay(int attempt);

// What Refresh loads while `current_url` is shown: on the error page the address that failed,
// elsewhere the home URL.
std::string refresh_target(shell::App& app, std::string_view current_url, std::string home_url);

// The main window's recovery from failed loads. Main thread, all of it.
class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  // The main frame's load failed: the error page goes up once the engine's callback is over.
  void load_failed(shell::App& app, const shell::LoadFailure& failure);
  // The main frame began loading `url`: the error page (which arms the next retry), the address
  // being retried, or anything else (which ends the retrying).
  void main_frame_navigation(shell::App& app, const std::string& url);
  // A page other than the error page finished loading: the failure is over.
  void page_loaded(shell::App& app, const std::string& url);
  void network_changed(shell::App& app, bool available);

 private:
  void arm(shell::App& app);
  void retry(shell::App& app);

  std::optional<std::string> failed_url_;  // while the error page stands for it
  int attempts_ = 0;                       // retries of it that failed so far
  bool retrying_ = false;                  // a retry is loading
  std::uint64_t generation_ = 0;           // a timer armed under another one does nothing
};

}  // namespace quillmere
