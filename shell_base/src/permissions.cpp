/*
 * Decides which browser permissions a page is given and puts that decision into the window
 * options. The origins granted up front and the answers to later requests both depend on the same
 * host classification, so a change there moves both.
 */
#include "shell_base/permissions.hpp"

#include "quillmere/config.hpp"
#include "shell_base/host_preference.hpp"
#include "tray_base/web_url.hpp"
#include "tray_base/window_behaviour.hpp"

namespace quillmere {

bool is_service_page(std::string_view url) {
  auto read = read_web_url(url);
  // An address that does not parse, plain http on a service host and an unclassified https host
  // are all refused.
  return read && read->scheme() == "https" && classify_service_host(read->host()).has_value();
}

std::vector<std::string> service_origins() {
  std::vector<std::string> origins;
  for (std::string_view host : {config::kGlobalServiceHost, config::kChinaServiceHost,
                                config::kServiceDomains[0], config::kServiceDomains[2]}) {
    // A configured host that the classification does not recognise is left out silently, so the
    // list may hold fewer than four entries.
    if (classify_service_host(host)) origins.push_back("https://" + std::string(host));
  }
  return origins;
}

bool grant_permission(const shell::PermissionRequest& request) {
  using shell::PermissionKind;
  switch (request.kind) {
    // The service's origins hold the notification permission from the start, but the engine
    // still asks when a page requests it again.
    case PermissionKind::Notifications:
    case PermissionKind::ClipboardRead:
      return is_service_page(request.page_url);
    case PermissionKind::Geolocation:
    case PermissionKind::Camera:
    case PermissionKind::Microphone:
    case PermissionKind::Other:
      return false;
  }
  // Reached only by a kind outside the listed enumerators, which is refused as well.
  return false;
}

void install_permission_handlers(shell::WebViewWindowOptions& options) {
  options.notification_origins = service_origins();
  options.handlers.permission = [](shell::App&, shell::Window&,
                                   const shell::PermissionRequest& request) {
    return grant_permission(request);
  };
  options.handlers.notification_clicked = [](shell::App& app, shell::Window&) {
    tray_base::request_show_main_window(app);
  };
}

}  // namespace quillmere
