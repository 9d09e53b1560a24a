// Installs a package file through PackageKit on the system bus, the way the desktop's own software
// tools do: a transaction, InstallFiles, then its Finished or ErrorCode signal. PackageKit asks the
// user for authorisation itself (polkit).
#include <gio/gio.h>

#include <optional>

#include "desktop_platform.hpp"

namespace quillmere::shell::gtk {

namespace {

// Both the bus name and the interface of the object at kPath, so CreateTransaction is called with
// it twice. Everything about one transaction uses kTransaction on that transaction's own path.
constexpr const char* kName = "org.freedesktop.PackageKit";
constexpr const char* kPath = "/org/freedesktop/PackageKit";
constexpr const char* kTransaction = "org.freedesktop.PackageKit.Transaction";
// PackageKit's error and exit codes (PkErrorEnum, PkExitEnum).
constexpr guint kErrorTransactionCancelled = 17;
// Treated as a cancellation by install_on, so a refused authorisation does not come out as a
// failed install.
constexpr guint kErrorNotAuthorized = 48;
constexpr guint kExitSuccess = 1;
constexpr guint kExitCancelled = 3;

// What the callbacks leave for install_on, on whose stack it lives. They run only while that
// thread iterates its own context, so no lock is needed, but both registrations must be gone
// before it is.
struct Wait {
  GMainLoop* loop = nullptr;
  // Empty until Finished arrives, which keeps "no answer yet" apart from any exit code, 0
  // included.
  std::optional<guint> exit;
  std::optional<guint> error_code;
  std::string error_details;
  bool vanished = false;
};

// Takes ownership of the error. The message is copied into the returned string before the error is
// freed.
std::string take_message(GError* error) {
  g_autoptr(GError) owned = error;
  return owned ? owned->message : "unknown error";
}

// Tells a service that is absent or cannot be started (Unavailable) from one that answered with an
// error (Failed).
bool no_such_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED);
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  // The type is checked before unpacking because g_variant_get requires a matching format; a
  // signal of another shape is ignored. An error does not end the wait, since Finished still has
  // to bring the exit code.
  if (g_strcmp0(signal, "ErrorCode") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint code = 0;
    const gchar* details = nullptr;
    // "&s" borrows the text from the parameters, so it is copied into error_details to outlive
    // this callback.
    g_variant_get(parameters, "(u&s)", &code, &details);
    // The first error is the cause; later ones follow from it.
    if (!wait->error_code) {
      wait->error_code = code;
      wait->error_details = details ? details : "";
    }
  } else if (g_strcmp0(signal, "Finished") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint exit = 0, runtime = 0;
    g_variant_get(parameters, "(uu)", &exit, &runtime);
    wait->exit = exit;
    g_main_loop_quit(wait->loop);
  }
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->vanished = true;
  g_main_loop_quit(wait->loop);
}

PackageInstallResult install_on(GDBusConnection* bus, const std::string& file) {
  GError* error = nullptr;
  g_autoptr(GVariant) created = g_dbus_connection_call_sync(
      bus, kName, kPath, kName, "CreateTransaction", nullptr, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!created) {
    const auto outcome =
        no_such_service(error) ? PackageInstallOutcome::Unavailable : PackageInstallOutcome::Failed;
    return {outcome, "CreateTransaction: " + take_message(error)};
  }
  const gchar* path_ptr = nullptr;
  g_variant_get(created, "(&o)", &path_ptr);
  const std::string path = path_ptr;

  // Signals go to this thread's own context, so the wait never needs the GTK main loop.
  g_autoptr(GMainContext) context = g_main_context_new();
  // Has to come before the subscription and the name watch: GDBus delivers callbacks to the
  // context that is the thread's default when they are registered.
  g_main_context_push_thread_default(context);
  g_autoptr(GMainLoop) loop = g_main_loop_new(context, FALSE);
  Wait wait;
  wait.loop = loop;
  // Subscribed before InstallFiles is sent, so that even a transaction that finishes at once is
  // heard. Its signals queue in the context until the loop runs.
  const guint subscription =
      g_dbus_connection_signal_subscribe(bus, kName, kTransaction, nullptr, path.c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &wait, nullptr);
  // A daemon that ends before it finishes would leave us waiting for ever.
  const guint watch = g_bus_watch_name_on_connection(bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     nullptr, on_vanished, &wait, nullptr);

  // Starts as Failed, so the early failure branches below only fill in the detail.
  PackageInstallResult result{PackageInstallOutcome::Failed, ""};
  // The authorisation prompt may come up: PackageKit only shows it for an interactive client.
  const gchar* hints[] = {"interactive=true", nullptr};
  // The outcome is not checked: without the hint the install is still tried.
  g_autoptr(GVariant) hinted = g_dbus_connection_call_sync(
      bus, kName, path.c_str(), kTransaction, "SetHints", g_variant_new("(^as)", hints), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  const gchar* files[] = {file.c_str(), nullptr};
  // The flags are cast because "t" reads a 64-bit value from the variable arguments. The error is
  // still null here, as a failed CreateTransaction has already returned.
  g_autoptr(GVariant) called =
      g_dbus_connection_call_sync(bus, kName, path.c_str(), kTransaction, "InstallFiles",
                                  g_variant_new("(t^as)", static_cast<guint64>(0), files), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!called) {
    result.detail = "InstallFiles: " + take_message(error);
  } else {
    // Tested first because a quit that came before g_main_loop_run would be lost and the loop
    // would wait on.
    if (!wait.exit && !wait.vanished) g_main_loop_run(wait.loop);
    // An exit code wins over a vanished daemon. Past this branch the exit is set, so it can be
    // dereferenced.
    if (wait.vanished && !wait.exit) {
      result.detail = "PackageKit ended before the transaction finished";
    } else if (*wait.exit == kExitSuccess) {
      result = {PackageInstallOutcome::Installed, ""};
    } else {
      // An empty error_code equals neither constant. Exit 3 without an error gives Cancelled with
      // "exit 3"; any exit but 1 with error 48 gives Cancelled with "error 48: " and its details.
      const bool cancelled = *wait.exit == kExitCancelled ||
                             wait.error_code == kErrorNotAuthorized ||
                             wait.error_code == kErrorTransactionCancelled;
      result.outcome = cancelled ? PackageInstallOutcome::Cancelled : PackageInstallOutcome::Failed;
      result.detail = wait.error_code
                          ? "error " + std::to_string(*wait.error_code) + ": " + wait.error_details
                          : "exit " + std::to_string(*wait.exit);
    }
  }

  // Both registrations hold a pointer to the local Wait, so they end before it leaves scope.
  g_bus_unwatch_name(watch);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  // Let the unsubscription's pending callbacks go before the context does.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  return result;
}

}  // namespace

// Blocks the calling thread until the transaction ends, however long the user takes over the
// prompt.
PackageInstallResult DesktopPlatform::install_package_impl(const std::filesystem::path& package) {
  GError* error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) return {PackageInstallOutcome::Unavailable, "system bus: " + take_message(error)};
  return install_on(bus, package.string());
}

}  // namespace quillmere::shell::gtk
