// What pages may use of the user's desktop. The service's own pages (https, on a host the service
// host classification recognises) may show notifications and read the clipboard; no page gets the
// location, the camera or the microphone, and other sites get nothing. Nobody is ever asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "window_shell/app.hpp"

namespace quillmere {

// An https page on one of the service's hosts.
bool is_service_page(std::string_view url);

// The origins of the service's own pages ("https://<host>"), whose notifications are allowed
// from the start.
std::vector<std::string> service_origins();

// Whether a page's request is granted.
bool grant_permission(const shell::PermissionRequest& request);

// Wires the web view's permission requests and notification clicks (which show the main window).
void install_permission_handlers(shell::WebViewWindowOptions& options);

}  // namespace quillmere
