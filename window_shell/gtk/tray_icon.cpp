// The notification-area icon: a StatusNotifierItem through Ayatana AppIndicator, its menu exported
// over D-Bus by the library. StatusNotifierItem hosts open the menu on a click of their own; the
// item reports no clicks on the icon itself, so no icon events come from here.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "desktop_platform.hpp"

namespace quillmere::shell::gtk {

namespace {

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(DesktopPlatform& platform, const TrayOptions& options)
      : platform_(platform), options_(options) {}

  ~IndicatorTray() override {
    if (indicator_) g_object_unref(indicator_);
    if (!icon_dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(icon_dir_, ignored);
    }
  }

  Status init() {
    // AppIndicator takes its image from a file: a private folder holds it for the run.
    gchar* dir = g_dir_make_tmp("quillmere-tray-XXXXXX", nullptr);
    if (!dir) return fail("tray icon folder: cannot be created");
    icon_dir_ = dir;
    g_free(dir);
    const std::string icon_path = (icon_dir_ / (options_.id + ".png")).string();
    const auto& icon = options_.icon;
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return fail("tray icon: bad image");
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, icon_path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string text = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail("tray icon: " + text);
    }
    indicator_ = app_indicator_new(options_.id.c_str(), icon_path.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, options_.tooltip.c_str());
    if (auto menu = set_menu(options_.menu); !menu) return menu;
    g_signal_connect(indicator_, "connection-changed",
                     G_CALLBACK(&IndicatorTray::on_connection_changed), this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return ok();
  }

  const std::string& id() const override { return options_.id; }

  Status set_menu(const Menu& menu) override {
    if (!platform_.is_main_thread()) return fail("not on the main thread");
    GtkWidget* gtk_menu = gtk_menu_new();
    for (const auto& item : menu) {
      GtkWidget* widget = nullptr;
      switch (item.kind) {
        case MenuItem::Kind::Separator:
          widget = gtk_separator_menu_item_new();
          break;
        case MenuItem::Kind::Check:
          widget = gtk_check_menu_item_new_with_label(item.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          break;
        case MenuItem::Kind::Plain:
          widget = gtk_menu_item_new_with_label(item.label.c_str());
          break;
      }
      gtk_widget_set_sensitive(widget, item.enabled);
      if (item.kind != MenuItem::Kind::Separator) {
        // Connected after the check state is set, so only the user's clicks are reported.
        auto* click = new Click{this, item.id};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(&IndicatorTray::on_activate), click,
            [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags(0));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
    }
    gtk_widget_show_all(gtk_menu);
    // The indicator holds the menu from here; the previous one goes with it.
    app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
    return ok();
  }

  Status set_visible(bool visible) override {
    if (!platform_.is_main_thread()) return fail("not on the main thread");
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return ok();
  }

  std::optional<bool> host_present() const override { return host_present_; }

 private:
  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto& tray = *static_cast<IndicatorTray*>(data);
    tray.host_present_ = connected != FALSE;
    App* app = tray.platform_.hooks().app;
    if (app && tray.options_.on_host_changed) tray.options_.on_host_changed(*app, connected);
  }

  struct Click {
    IndicatorTray* tray;
    std::string item_id;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* click = static_cast<Click*>(data);
    IndicatorTray& tray = *click->tray;
    const std::string item_id = click->item_id;  // the handler may replace the menu, and `click`
    App* app = tray.platform_.hooks().app;
    if (app && tray.options_.on_menu_item) tray.options_.on_menu_item(*app, item_id);
  }

  DesktopPlatform& platform_;
  const TrayOptions options_;
  AppIndicator* indicator_ = nullptr;
  std::filesystem::path icon_dir_;
  std::optional<bool> host_present_;
};

}  // namespace

std::expected<std::shared_ptr<Tray>, std::string> DesktopPlatform::create_tray(
    const TrayOptions& options) {
  if (!is_main_thread()) return fail("not on the main thread");
  auto tray = std::make_shared<IndicatorTray>(*this, options);
  if (auto ready = tray->init(); !ready) return std::unexpected(ready.error());
  return tray;
}

}  // namespace quillmere::shell::gtk
