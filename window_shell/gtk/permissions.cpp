// A page's requests for the user's things (notifications, location, camera, microphone, clipboard)
// go to the window's handler and are answered at once; the notifications the engine then shows
// report their clicks.
#include <algorithm>
#include <memory>

#include "webview_parts.hpp"
#include "webview_window.hpp"

namespace quillmere::shell::gtk {

namespace {

std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::Camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::Microphone);
    }
    // The screen (getDisplayMedia) is none of the above.
    if (kinds.empty() || webkit_user_media_permission_is_for_display_device(media)) {
      kinds.push_back(PermissionKind::Other);
    }
    return kinds;
  }
  // The list of devices, pointer lock, media keys, storage access, ...
  return {PermissionKind::Other};
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto& window = *static_cast<WebViewWindow*>(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  const auto kinds = kinds_of(request);
  const bool granted = std::ranges::all_of(kinds, [&](PermissionKind kind) {
    return window.ask_permission({kind, uri ? uri : ""});
  });
  if (granted) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_notification_clicked(WebKitNotification*, gpointer data) {
  if (auto window = static_cast<std::weak_ptr<WebViewWindow>*>(data)->lock()) {
    window->report_notification_clicked();
  }
}

// The engine shows the notification itself on the desktop's notification server; its click comes
// back as "clicked", which may arrive after the window is gone.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto& window = *static_cast<WebViewWindow*>(data);
  g_signal_connect_data(
      notification, "clicked", G_CALLBACK(on_notification_clicked),
      new std::weak_ptr<WebViewWindow>(window.weak_self()),
      [](gpointer weak, GClosure*) { delete static_cast<std::weak_ptr<WebViewWindow>*>(weak); },
      GConnectFlags{});
  return FALSE;
}

// Emitted before each web process starts: the moment the engine takes the initial permissions.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  g_autolist(WebKitSecurityOrigin) allowed = nullptr;
  for (const auto& origin : *static_cast<std::vector<std::string>*>(data)) {
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
}

}  // namespace

void watch_permissions(WebViewWindow& window,
                       const std::vector<std::string>& notification_origins) {
  NativeParts& parts = window.native();
  g_signal_connect(parts.web_view, "permission-request", G_CALLBACK(on_permission_request),
                   &window);
  g_signal_connect(parts.web_view, "show-notification", G_CALLBACK(on_show_notification), &window);
  g_signal_connect_data(
      parts.context, "initialize-notification-permissions",
      G_CALLBACK(on_initialize_notification_permissions),
      new std::vector<std::string>(notification_origins),
      [](gpointer origins, GClosure*) { delete static_cast<std::vector<std::string>*>(origins); },
      GConnectFlags{});
}

}  // namespace quillmere::shell::gtk
