// The service host the user last used (global or China-region), kept as "icloudHost" among the
// settings, so that the web app starts there next time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "window_shell/app.hpp"

namespace quillmere {

// The service's global host or its China-region host, for the host itself or its bare domain
// (leading dots and letter case ignored); nothing for any other host.
std::optional<std::string> classify_service_host(std::string_view host);

// The stored preference when it names one of the two hosts. (A China-region sign-in in the cookie
// file wins over it: the session restore moves the home URL then, off the main thread.)
std::optional<std::string> preferred_start_host(shell::App& app);

// Stores the host's classification; the settings file is written only when it changes. Failures
// are logged. Without the tray library's state, both do nothing.
void save_host_preference(shell::App& app, std::string_view host);
void clear_host_preference(shell::App& app);

}  // namespace quillmere
