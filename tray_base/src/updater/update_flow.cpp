/*
 * Runs an update from the check to the restart and reports its progress through the log, message
 * boxes, notifications and "updater:status" events. An interactive check and the periodic
 * background loop both go through check_for_updates, which builds a fresh Updater and then either
 * stops at telling the user, installs a system package, or starts an installer that replaces the
 * program. Announced versions and handed-over package folders live in the app's managed state
 * behind mutexes, because checks and installs can run on different threads.
 */
#include "tray_base/updater/update_flow.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

namespace {

// Uses the context's product name as long as no TrayBaseState is stored in the app.
std::string display_name(const shell::App& app) {
  if (auto state = app.state<TrayBaseState>()) return state->app_name;
  return app.context().product_name;
}

// The versions this run has announced with a notification.
struct UpdateAnnouncements {
  std::mutex mutex;
  std::set<std::string> versions;
};

// Returns true for one caller per version: insert() reports whether the version was new, and the
// lock makes that test and the insertion a single step for concurrent checks.
bool first_announcement(shell::App& app, const std::string& version) {
  (void)app.manage(std::make_shared<UpdateAnnouncements>());
  const auto announced = app.state<UpdateAnnouncements>();
  std::lock_guard lock(announced->mutex);
  return announced->versions.insert(version).second;
}

// Packages handed to the desktop's handler: the software installer reads them after the hand-over,
// so they stay until the program ends (or restarts into a new version).
struct HandedOverPackages {
  std::mutex mutex;
  std::vector<std::filesystem::path> folders;
  // Deletion errors are ignored and the list is cleared regardless, so a folder that could not be
  // deleted is not tried again. Clearing also makes a second call, such as the one from the
  // destructor, do nothing.
  void remove_all() {
    std::lock_guard lock(mutex);
    for (const auto& folder : folders) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
    folders.clear();
  }
  ~HandedOverPackages() { remove_all(); }
};

void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The hooks capture the app by reference, so the returned Updater must not outlive it. Callers
// keep the app alive through a shared_ptr or their own reference while they use the result.
// Installer and process-end hooks given in the options take the place of the platform's.
std::expected<updater::Updater, std::string> make_updater(shell::App& app,
                                                          const UpdateFlowOptions& options) {
  updater::UpdaterHooks hooks;
  // Before the installer starts, the shell cleans up as it does when the program quits.
  hooks.pre_exit = [&app] { app.clean_up_before_exit(); };
  hooks.http = app.platform().http_client();
  hooks.start_installer = options.start_installer;
  if (!hooks.start_installer) {
    hooks.start_installer = [&app](const updater::PreparedInstaller& installer) {
      return app.platform().start_installer(
          {installer.package, installer.command.file, installer.command.parameters});
    };
  }
  hooks.end_process = options.end_process;
  return updater::updater_from_context(app.context(), app.args(), std::move(hooks));
}

// Downloads and verifies the package, then installs it through the system's package installer and
// restarts into the new version. Where there is no such installer, or it refuses the package, the
// verified package goes to the desktop's handler for its type and the program runs on.
void install_system_package(shell::App& app, const updater::Updater& updater,
                            const updater::Update& update, const UpdateFlowOptions& options) {
  const std::string name = display_name(app);
  // Reports one failure in three places: the log, a message box and the status event. It returns
  // void so that callers can write `return failed(...)`.
  const auto failed = [&](const std::string& error) {
    log_error("updater", "install failed", error);
    show_update_message(app, name + " — Update Failed",
                        "Could not install the update.\n\n" + error);
    emit_update_status(app, "error", error);
  };

  // From a successful result on, this function owns prepared->folder. Each path below either
  // deletes it or passes it to HandedOverPackages.
  const auto prepared = updater.download_and_verify(update);
  if (!prepared) return failed(prepared.error());
  const shell::PackageInstallResult installed = app.platform().install_package(prepared->package);
  switch (installed.outcome) {
    case shell::PackageInstallOutcome::Installed:
      remove_folder(prepared->folder);
      // Packages handed over earlier in this run are deleted too, since the program is about to
      // restart into the installed version.
      if (auto handed = app.state<HandedOverPackages>()) handed->remove_all();
      log_line("[updater] installed " + update.version + ", restarting");
      // The update is marked as under way before the quit hook and the exit request, so that
      // closing the main window on the way out is not turned into a hide.
      begin_update_install(app);
      run_before_quit_hook(app, false);
      app.request_exit(shell::kRestartExitCode);
      return;
    // A cancelled installation ends here and does not fall through to the desktop's handler,
    // unlike a failed or unavailable installer.
    case shell::PackageInstallOutcome::Cancelled:
      remove_folder(prepared->folder);
      log_error("updater", "install cancelled", installed.detail);
      show_update_message(app, name + " — Update Failed",
                          "Could not install the update.\n\nThe installation was cancelled.");
      emit_update_status(app, "error", "The installation was cancelled.");
      return;
    case shell::PackageInstallOutcome::Failed:
    case shell::PackageInstallOutcome::Unavailable:
      break;
  }

  // Reached only for Failed and Unavailable. The detail is just logged at this point, because
  // opening the package may still succeed; the user sees an error only if that fails as well.
  log_error("updater", "package installer", installed.detail);
  const shell::Status opened = options.open_package ? options.open_package(prepared->package)
                                                    : app.platform().open_file(prepared->package);
  if (!opened) {
    remove_folder(prepared->folder);
    return failed("open package: " + opened.error());
  }
  (void)app.manage(std::make_shared<HandedOverPackages>());
  if (auto handed = app.state<HandedOverPackages>()) {
    std::lock_guard lock(handed->mutex);
    // The folder is recorded only after the package was opened; a failed open has already deleted
    // it. The lock is needed because installs run on background threads while
    // remove_update_downloads may be clearing the list.
    handed->folders.push_back(prepared->folder);
  }
  show_update_message(app, name + " — Update Downloaded",
                      "Version " + update.version +
                          " was downloaded and opened in your software installer. " + name +
                          " keeps running until it is restarted.");
  emit_update_status(app, "available", update.version);
}

// A notification for a found update, once per run and version. `installable`: a click on it
// installs the update.
void announce_update(shell::App& app, const updater::Update& update, const std::string& body,
                     bool installable, const UpdateFlowOptions& options) {
  // The version is marked as announced before the notification is sent, so later periodic checks
  // in this run stay quiet about it.
  if (!first_announcement(app, update.version)) return;
  const std::string name = display_name(app);
  shell::Notification notification{name, name + " " + update.version + " is available", body,
                                   nullptr};
  if (installable) {
    // The click can come long after this function has returned, so update and options are copied.
    // The app is held weakly, because a strong reference inside the notification could keep it
    // alive; if it is gone by then, the click does nothing.
    notification.on_click = [weak = app.weak_from_this(), update, options] {
      auto started = shell::spawn_detached("update-install", [weak, update, options] {
        const auto app = weak.lock();
        if (!app) return;
        // A new Updater is built because the one that found the update belonged to a check that
        // has since ended.
        auto updater = make_updater(*app, options);
        if (!updater) {
          log_error("updater", "unavailable", updater.error());
          return;
        }
        install_system_package(*app, *updater, update, options);
      });
      if (!started) log_error("updater", "start install", started.error());
    };
  }
  app.platform().notify(notification);
}

}  // namespace

bool is_installable_build() {
  return QUILLMERE_INSTALLABLE_BUILD != 0;
}

// Does nothing when no package was handed over in this run.
void remove_update_downloads(shell::App& app) {
  if (auto handed = app.state<HandedOverPackages>()) handed->remove_all();
}

UpdateRoute route_for(std::string_view os) {
  return os == "windows" ? UpdateRoute::Installer : UpdateRoute::SystemPackage;
}

// The detail key is present even without a value: "checking" is sent as
// {"status":"checking","detail":null}. The ordered JSON type keeps status in front of detail.
void emit_update_status(shell::App& app, std::string_view status,
                        std::optional<std::string> detail) {
  nlohmann::ordered_json payload = {{"status", status}, {"detail", nullptr}};
  if (detail) payload["detail"] = std::move(*detail);
  app.emit_text("updater:status", payload.dump());
}

// Only queues the box, so the caller carries on without waiting for the user to close it. The
// texts are moved into the task because they must outlast this call.
void show_update_message(shell::App& app, std::string title, std::string body) {
  // The platform owns the queue, so it outlives every task in it.
  shell::Platform& platform = app.platform();
  (void)app.post([&platform, title = std::move(title), body = std::move(body)] {
    (void)platform.show_message_box(title, body);
  });
}

// Blocks for the network requests and, where it installs, for the download, so it belongs on a
// background thread. `interactive` decides whether message boxes appear and whether a system
// package is installed at once; errors and results are sent as status events either way.
void check_for_updates(shell::App& app, bool interactive, const UpdateFlowOptions& options) {
  const std::string name = display_name(app);
  const auto tell = [&](const char* operation, std::string body) {
    if (interactive) show_update_message(app, name + " — " + operation, std::move(body));
  };

  auto updater = make_updater(app, options);
  if (!updater) {
    log_error("updater", "unavailable", updater.error());
    tell("Check for Updates", "Could not check for updates.\n\n" + updater.error());
    emit_update_status(app, "error", updater.error());
    return;
  }

  if (interactive) emit_update_status(app, "checking", std::nullopt);
  const auto found = updater->check();
  if (!found) {
    log_error("updater", "check failed", found.error());
    tell("Check for Updates", "Could not check for updates.\n\n" + found.error());
    emit_update_status(app, "error", found.error());
    return;
  }

  const std::string& current = updater->current_version();
  if (!*found) {
    tell("Up to Date", "You're running the latest version (" + current + ").");
    emit_update_status(app, "uptodate", current);
    return;
  }

  const updater::Update& update = **found;
  // The route follows the OS of the updater's target unless the options set one.
  const UpdateRoute route = options.route ? *options.route : route_for(updater->target().os);
  const bool system_package = route == UpdateRoute::SystemPackage;
  // A build that no packaging step marked was built from source: what would replace it is not
  // known, so it never downloads or installs.
  const bool marked = updater->target().bundle_type != "unknown" ||
                      options.install_unmarked.value_or(updater->config().install_unmarked_build);
  // Both conditions must hold. An "unknown" bundle type counts as marked only through
  // install_unmarked, where a value in the options wins over the one in the configuration.
  const bool installs = options.installable_build && marked;
  // On Windows the line reads as it always has; elsewhere it says "downloading" only when it is.
  const bool downloading = !system_package || (installs && interactive);
  log_line("[updater] found " + current + " -> " + update.version +
           (downloading ? ", downloading…" : ""));
  const std::string available =
      "Version " + update.version + " is available (you have " + current + ").";

  if (!installs) {
    const std::string why =
        options.installable_build
            ? "This copy was built from source and does not update itself. Get the new version "
              "from " +
                  update.download_url
            : std::string("Install a release build to apply updates.");
    tell("Update Available", available + "\n\n" + why);
    // A background check shows no message box, so the notification carries the same explanation,
    // with no click action. On the installer route only the status event is sent.
    if (system_package && !interactive) {
      announce_update(app, update, available + " " + why, false, options);
    }
    emit_update_status(app, "available", update.version);
    return;
  }

  if (system_package) {
    if (!interactive) {
      // Announced, never installed unasked: the program runs on.
      announce_update(app, update, available + " Click to install it.", true, options);
      emit_update_status(app, "available", update.version);
      return;
    }
    tell("Update Available", available + "\n\nDownloading and installing…");
    install_system_package(app, *updater, update, options);
    return;
  }

  if (interactive) {
    tell("Update Available", available + "\n\nDownloading and installing…");
  } else {
    emit_update_status(app, "available", update.version);
  }

  // From here the program may end: a close of the main window must not turn into a hide.
  begin_update_install(app);
  run_before_quit_hook(app, false);
  // Normally does not return once the installer was started, because the process ends inside it.
  // Since make_updater always sets pre_exit, a failed installer start ends the process too; an
  // error comes back for a failed download or verification, or when a supplied end_process hook
  // returns.
  const auto installed = updater->download_and_install(update);
  if (installed) {
    // Only reached when ending the process came back.
    app.request_exit(shell::kRestartExitCode);
    return;
  }
  // The program runs on after all, so the state set by begin_update_install has to be taken back
  // before the error is reported.
  end_failed_update_install(app);
  log_error("updater", "install failed", installed.error());
  tell("Update Failed", "Could not install the update.\n\n" + installed.error());
  emit_update_status(app, "error", installed.error());
}

// The thread holds a shared_ptr to the app, which keeps it alive until the check is over. The app
// must therefore already be owned by a shared_ptr.
void start_update_check(shell::App& app, UpdateFlowOptions options) {
  auto started = shell::spawn_detached(
      "update-check", [app = app.shared_from_this(), options = std::move(options)] {
        check_for_updates(*app, true, options);
      });
  if (!started) log_error("updater", "start check", started.error());
}

// Runs on the calling thread: the first check comes at once, then one after each period. It
// returns only when the app is gone, which it notices after the current sleep.
void run_periodic_update_checks(std::weak_ptr<shell::App> app, UpdateFlowOptions options) {
  for (;;) {
    {
      // The strong reference ends with this block, before the sleep; held any longer, it would
      // keep the app alive for the whole period.
      const auto running = app.lock();
      if (!running) return;
      check_for_updates(*running, false, options);
    }
    if (options.sleep) {
      options.sleep(kUpdateCheckPeriod);
    } else {
      std::this_thread::sleep_for(kUpdateCheckPeriod);
    }
  }
}

}  // namespace quillmere::tray_base
