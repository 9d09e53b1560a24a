// The setup step: runs once on the main thread when the event loop is ready. Initialises the tray
// library, works out the home URL, creates the hidden frameless main window on the embedded
// loading page and wires its handlers.
#pragma once

#include <string>

#include "shell_base/web_app_config.hpp"
#include "window_shell/app.hpp"
#include "window_shell/result.hpp"

namespace quillmere {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

shell::Status setup(shell::App& app, const WebAppConfig& config);

// Registers the state the window behaviour and the session code share across threads, all of it
// here, before anything can ask; setup starts with it. A second call changes nothing.
void register_states(shell::App& app);

// The home URL before any host preference: the start URL, or the service's global host when the
// start URL does not parse. Fails when neither parses.
std::expected<std::string, std::string> base_home_url(const std::string& start_url,
                                                      const std::string& global_host);

}  // namespace quillmere
