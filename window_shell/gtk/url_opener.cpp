// The URL opener: the desktop's default handler for the URL's scheme, as GIO finds it.
#include <gio/gio.h>

#include "desktop_platform.hpp"

namespace quillmere::shell::gtk {

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  // Whether the handler started is not reported to anyone.
  g_app_info_launch_default_for_uri_finish(result, &error);
}

}  // namespace

Status DesktopPlatform::open_url(const std::string& url) {
  // Asynchronous, so that looking up and starting the handler never holds up the window; from the
  // main loop, whichever thread asks.
  const bool posted = post([url] {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, &on_launched, nullptr);
  });
  if (!posted) return fail("the main loop has ended");
  return ok();
}

}  // namespace quillmere::shell::gtk
