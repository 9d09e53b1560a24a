// The user's folders and desktop notifications (libnotify over the session bus).
#include <glib.h>
#include <libnotify/notify.h>

#include <mutex>

#include "desktop_platform.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::shell::gtk {

std::optional<std::filesystem::path> DesktopPlatform::known_downloads_dir() {
  // Null without a user-dirs.dirs entry; the caller then falls back to the home folder.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> DesktopPlatform::home_dir() {
  const char* home = g_getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

void DesktopPlatform::notify(const Notification& notification) {
  // libnotify talks to the notification server synchronously; a slow or absent server must not
  // freeze the window, so each notification goes out from a short thread of its own.
  (void)spawn_detached("notify", [notification] {
    static std::mutex init_mutex;
    {
      std::lock_guard lock(init_mutex);
      if (!notify_is_initted() && !notify_init(notification.app_name.c_str())) return;
    }
    NotifyNotification* shown =
        notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
    notify_notification_show(shown, nullptr);
    g_object_unref(shown);
  });
}

}  // namespace quillmere::shell::gtk
