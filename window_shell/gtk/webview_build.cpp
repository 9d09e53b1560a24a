#include <filesystem>

#include "rendering_policy.hpp"
#include "webview_parts.hpp"
#include "webview_window.hpp"
#include "window_shell/private_files.hpp"

namespace quillmere::shell::gtk {

namespace {

// A web context of the window's own; with a data directory, everything the engine keeps (cookies
// included, which WebKit would otherwise hold in memory only) lives in that folder.
WebKitWebContext* make_context(const std::optional<std::filesystem::path>& data_directory) {
  if (!data_directory) return webkit_web_context_new();
  // It holds the engine's cookie database, unsealed.
  (void)make_private_dir_if_missing(*data_directory);
  const std::string data = data_directory->string();
  const std::string cache = (*data_directory / "cache").string();
  g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  const std::string cookies = (*data_directory / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

WebKitUserContentManager* make_content(const std::vector<InitScript>& scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& script : scripts) {
    // The content manager takes its own reference, so this one can go at the end of each turn. The
    // two null lists put no limit on the URLs the script runs on.
    g_autoptr(WebKitUserScript) user_script =
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
  }
  return content;
}

}  // namespace

std::expected<std::shared_ptr<WebViewWindow>, std::string> WebViewWindow::create(
    DesktopPlatform& platform, const WebViewWindowOptions& options) {
  if (options.url.empty()) return fail("no first page");
  auto window = std::make_shared<WebViewWindow>(Key{}, platform, options);
  NativeParts& parts = window->native_;

  parts.context = make_context(options.data_directory);
  register_app_scheme(parts.context, platform);
  parts.content = make_content(options.init_scripts);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  switch (process_acceleration()) {
    case Acceleration::On:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
      break;
    case Acceleration::Off:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      break;
    case Acceleration::EngineDefault:
      break;
  }
  parts.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context,
                                                "user-content-manager", parts.content, "settings",
                                                settings, nullptr));
  if (options.spell_checking) enable_spell_checking(parts.context, parts.web_view);

  parts.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(parts.window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, options.width, options.height);
  gtk_window_set_resizable(gtk_window, options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(gtk_window, options.decorations ? TRUE : FALSE);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(parts.web_view));
  gtk_container_add(GTK_CONTAINER(parts.window), overlay);
  gtk_widget_show(GTK_WIDGET(parts.web_view));
  gtk_widget_show(overlay);

  window->watch_window();
  watch_web_view(*window);
  watch_downloads(*window);
  watch_cookies(*window);
  open_page_bridge(*window);
  enable_resize_edges(*window);
  enable_drag_regions(*window, options.drag_region_selector);
  watch_keys(*window);
  watch_permissions(*window, options.notification_origins);
  // The web process starts with the first load and takes longer than anything left here: it
  // starts now, and the find bar, the icon and the native window are made while it does.
  webkit_web_view_load_uri(parts.web_view, options.url.c_str());
  window->remember_url(webkit_web_view_get_uri(parts.web_view));
  build_find_bar(*window, GTK_OVERLAY(overlay));

  const auto& icon_spec = options.icon;
  if (icon_spec.width > 0 && icon_spec.height > 0 &&
      icon_spec.rgba.size() == static_cast<std::size_t>(icon_spec.width) * icon_spec.height * 4) {
    // The pixel data lives in the executable for the whole run, so the pixbuf can borrow it.
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_data(
        options.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, options.icon.width,
        options.icon.height, options.icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(gtk_window, icon);
  }
  // A hidden window still gets its native window now, as the engine and the desktop expect one.
  if (options.visible) {
    gtk_window_present(gtk_window);
  } else {
    gtk_widget_realize(parts.window);
  }
  return window;
}

}  // namespace quillmere::shell::gtk
