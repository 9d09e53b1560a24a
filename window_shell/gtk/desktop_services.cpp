// The user's folders and desktop notifications (libnotify over the session bus).
#include <glib.h>
#include <libnotify/notify.h>

#include <functional>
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
    if (notification.on_click) {
      // The desktop reports the click through libnotify's proxy, whose signals arrive on the
      // default main context: the GTK loop's, so the handler runs on the main thread. The
      // notification must live until then; it goes once the desktop has closed it.
      notify_notification_add_action(
          shown, "default", "Open",
          [](NotifyNotification*, char*, gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
          },
          new std::function<void()>(notification.on_click),
          [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      // libnotify still reads the object after emitting "closed": let it go afterwards.
      g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) {
                         g_idle_add(
                             [](gpointer object) -> gboolean {
                               g_object_unref(object);
                               return G_SOURCE_REMOVE;
                             },
                             closed);
                       }),
                       nullptr);
      if (!notify_notification_show(shown, nullptr)) g_object_unref(shown);
      return;
    }
    notify_notification_show(shown, nullptr);
    g_object_unref(shown);
  });
}

}  // namespace quillmere::shell::gtk
