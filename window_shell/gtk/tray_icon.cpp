// The notification-area icon: our own StatusNotifierItem on the session bus, its menu exported by
// libdbusmenu. Unless the menu is to open on a left click, the item is not a menu (ItemIsMenu
// false), so a panel sends a left click as Activate and opens the exported menu on the right
// button. The image travels as pixels in the item's properties, so nothing is written to disk.
//
// Whether the icon is on screen at all depends on the desktop: a StatusNotifierWatcher must be on
// the bus and say that a host (a panel) is registered with it. The tray follows the watcher's
// comings and goings, registers with every new one and reports each change of that answer.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "desktop_platform.hpp"
#include "window_shell/log.hpp"

namespace quillmere::shell::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's image as StatusNotifierItem wants it: ARGB32 in network byte order.
GVariant* pixmaps_of(const std::vector<std::uint8_t>& argb, int width, int height) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&list);
}

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

class ItemTray final : public Tray {
 public:
  ItemTray(DesktopPlatform& platform, const TrayOptions& options)
      : Tray(options.id, [main = platform.main_thread()] { return main->here(); }),
        platform_(platform),
        options_(options) {}

  ~ItemTray() override {
    // Every pending reply is cancelled before `this` goes: their callbacks look at nothing else.
    g_cancellable_cancel(cancellable_);
    if (no_bus_source_) g_source_remove(no_bus_source_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (name_id_) g_bus_unown_name(name_id_);
    if (bus_) {
      for (guint subscription : subscriptions_) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
      }
      if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    }
    if (server_) g_object_unref(server_);
    if (root_) g_object_unref(root_);
    if (bus_) g_object_unref(bus_);
    g_object_unref(cancellable_);
  }

  Status init() {
    const auto& icon = options_.icon;
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return fail("tray icon: bad image");
    }
    argb_.reserve(icon.rgba.size());
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb_.insert(argb_.end(),
                   {icon.rgba[i + 3], icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2]});
    }
    g_autoptr(GError) error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      // No session bus, so no panel can show the icon: the program runs on without one.
      log_error("tray", "session bus", error ? error->message : "unknown error");
      // Told from the loop, as every later answer is, once the tray is in place.
      no_bus_source_ = g_idle_add(
          [](gpointer data) -> gboolean {
            auto& tray = *static_cast<ItemTray*>(data);
            tray.no_bus_source_ = 0;
            tray.host_changed(false);
            return G_SOURCE_REMOVE;
          },
          this);
      return ok();
    }
    server_ = dbusmenu_server_new(kMenuPath);
    if (auto menu = set_menu(options_.menu); !menu) return menu;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &ItemTray::on_method, &ItemTray::on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &vtable,
                                                   this, nullptr, &error);
    if (!object_id_) {
      return fail(std::string("tray item: ") + (error ? error->message : "unknown error"));
    }
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_, kWatcherName, kWatcherInterface, signal, kWatcherPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &ItemTray::on_host_signal, this, nullptr));
    }
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(static_cast<long>(getpid())) + "-1";
    name_id_ = g_bus_own_name_on_connection(bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                            &ItemTray::on_name_acquired, &ItemTray::on_name_lost,
                                            this, nullptr);
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &ItemTray::on_watcher_appeared,
                                               &ItemTray::on_watcher_vanished, this, nullptr);
    return ok();
  }

 private:
  Status set_menu_impl(const Menu& menu) override {
    if (!server_) return ok();  // no bus, nobody to show it to
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& item : menu) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      if (item.kind == MenuItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        if (item.kind == MenuItem::Kind::Check) {
          dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                         DBUSMENU_MENUITEM_TOGGLE_CHECK);
          dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                             item.checked
                                                 ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        }
        auto* click = new Click{this, item.id};
        g_signal_connect_data(
            entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
            G_CALLBACK(&ItemTray::on_item_activated), click,
            [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags(0));
      }
      dbusmenu_menuitem_child_append(root, entry);
      g_object_unref(entry);
    }
    // A click's handler may replace the menu while the clicked item is still being activated: the
    // old items live until the loop is idle again.
    if (root_) {
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, root_,
          g_object_unref);
    }
    root_ = root;
    dbusmenu_server_set_root(server_, root_);
    return ok();
  }

  Status set_visible_impl(bool visible) override {
    if (visible == visible_) return ok();
    visible_ = visible;
    if (object_id_) {
      g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, "NewStatus",
                                    g_variant_new("(s)", status()), nullptr);
    }
    return ok();
  }

  std::optional<bool> host_present_impl() const override { return host_present_; }

  struct Click {
    ItemTray* tray;
    std::string item_id;
  };

  const char* status() const { return visible_ ? "Active" : "Passive"; }

  App* app() const { return platform_.hooks().app; }

  void icon_event(TrayIconEvent::Button button) {
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::Click;
    event.button = button;
    event.state = TrayIconEvent::State::Up;
    if (App* target = app(); target && options_.on_icon_event)
      options_.on_icon_event(*target, event);
  }

  void host_changed(bool present) {
    if (host_present_ == present) return;
    host_present_ = present;
    if (App* target = app(); target && options_.on_host_changed) {
      options_.on_host_changed(*target, present);
    }
  }

  // ---- The item's D-Bus side. ----

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    // Answered first: the handler may take a while, and the panel only waits for the reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string_view name = method;
    if (name == "Activate") {
      tray.icon_event(TrayIconEvent::Button::Left);
    } else if (name == "SecondaryActivate") {
      tray.icon_event(TrayIconEvent::Button::Middle);
    } else if (name == "ContextMenu") {
      // The panel opens the exported menu itself; the click is reported like any other.
      tray.icon_event(TrayIconEvent::Button::Right);
    }
    // Scroll: nothing on the icon reacts to the wheel.
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    const std::string_view name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") {
      const char* program = g_get_prgname();
      return g_variant_new_string(program ? program : tray.options_.id.c_str());
    }
    if (name == "Title") return g_variant_new_string(tray.options_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string(tray.status());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") {
      return pixmaps_of(tray.argb_, tray.options_.icon.width, tray.options_.icon.height);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps_of({}, 0, 0);
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_of({}, 0, 0), tray.options_.tooltip.c_str(),
                           "");
    }
    // A menu-only item would get the left click as a menu too.
    if (name == "ItemIsMenu") return g_variant_new_boolean(tray.options_.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* click = static_cast<Click*>(data);
    ItemTray& tray = *click->tray;
    const std::string item_id = click->item_id;  // the handler may replace the menu, and `click`
    if (App* target = tray.app(); target && tray.options_.on_menu_item) {
      tray.options_.on_menu_item(*target, item_id);
    }
  }

  // ---- The watcher and its hosts. ----

  static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    tray.service_ = name;
    tray.register_with_watcher();
  }

  static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    if (!bus) return;
    // Another process holds the name: the item is known by the connection's own name instead.
    if (tray.service_.empty() || tray.service_ == name) {
      log_error("tray", "bus name", std::string(name) + " is taken; the unique name stands in");
      tray.service_ = g_dbus_connection_get_unique_name(bus);
      tray.register_with_watcher();
    }
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    tray.watcher_present_ = true;
    tray.register_with_watcher();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto& tray = *static_cast<ItemTray*>(data);
    tray.watcher_present_ = false;
    ++tray.generation_;
    tray.host_changed(false);
  }

  static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, gpointer data) {
    // Another host may remain after one leaves: the watcher's own answer decides.
    auto& tray = *static_cast<ItemTray*>(data);
    if (tray.watcher_present_ && tray.registered_) tray.ask_for_host();
  }

  // A new watcher knows nothing of us: each one that appears is told, once the name is ours.
  void register_with_watcher() {
    if (!watcher_present_ || service_.empty()) return;
    registered_ = false;
    auto* reply = new Reply{this, ++generation_};
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &ItemTray::on_registered, reply);
  }

  void ask_for_host() {
    auto* reply = new Reply{this, generation_};
    g_dbus_connection_call(
        bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &ItemTray::on_host_answer,
        reply);
  }

  struct Reply {
    ItemTray* tray;
    unsigned generation;  // replies from a watcher that has since gone are dropped
  };

  // The call's outcome, or nothing when the tray is gone or the reply is stale. `value` and
  // `error` are the caller's to release either way.
  static ItemTray* take_reply(gpointer data, GObject* source, GAsyncResult* result,
                              GVariant** value, GError** error) {
    auto* reply = static_cast<Reply*>(data);
    ItemTray* tray = reply->tray;
    const unsigned generation = reply->generation;
    delete reply;
    *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error);
    if (cancelled(*error) || generation != tray->generation_) return nullptr;
    return tray;
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    g_autoptr(GVariant) value = nullptr;
    g_autoptr(GError) error = nullptr;
    ItemTray* tray = take_reply(data, source, result, &value, &error);
    if (!tray) return;
    if (!value) {
      log_error("tray", "register with the watcher", error ? error->message : "unknown error");
      tray->host_changed(false);
      return;
    }
    tray->registered_ = true;
    tray->ask_for_host();
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    g_autoptr(GVariant) value = nullptr;
    g_autoptr(GError) error = nullptr;
    ItemTray* tray = take_reply(data, source, result, &value, &error);
    if (!tray) return;
    if (!value) {
      // A watcher that cannot say has no host we know of.
      log_error("tray", "ask the watcher for a host", error ? error->message : "unknown error");
      tray->host_changed(false);
      return;
    }
    g_autoptr(GVariant) answer = nullptr;
    g_variant_get(value, "(v)", &answer);
    const bool present =
        g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(answer);
    tray->host_changed(present);
  }

  DesktopPlatform& platform_;
  const TrayOptions options_;
  std::vector<std::uint8_t> argb_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;  // our reference to the menu the server shows
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = g_cancellable_new();
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  guint no_bus_source_ = 0;
  std::vector<guint> subscriptions_;
  std::string service_;  // the bus name the watcher is given
  bool watcher_present_ = false;
  bool registered_ = false;
  unsigned generation_ = 0;
  bool visible_ = true;
  std::optional<bool> host_present_;
};

}  // namespace

std::expected<std::shared_ptr<Tray>, std::string> DesktopPlatform::create_tray_impl(
    const TrayOptions& options) {
  auto tray = std::make_shared<ItemTray>(*this, options);
  if (auto ready = tray->init(); !ready) return std::unexpected(ready.error());
  return tray;
}

}  // namespace quillmere::shell::gtk
