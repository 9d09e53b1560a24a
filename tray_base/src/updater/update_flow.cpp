#include "tray_base/updater/update_flow.hpp"

#include <nlohmann/json.hpp>

#include <thread>

#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/updater/installer_start.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

namespace {

std::string display_name(const shell::App& app) {
  if (auto state = app.state<TrayBaseState>()) return state->app_name;
  return app.context().product_name;
}

}  // namespace

bool is_installable_build() {
  return QUILLMERE_INSTALLABLE_BUILD != 0;
}

void emit_update_status(shell::App& app, std::string_view status,
                        std::optional<std::string> detail) {
  nlohmann::ordered_json payload = {{"status", status}, {"detail", nullptr}};
  if (detail) payload["detail"] = std::move(*detail);
  app.emit_text("updater:status", payload.dump());
}

void show_update_message(shell::App& app, std::string title, std::string body) {
  // The platform owns the queue, so it outlives every task in it.
  shell::Platform& platform = app.platform();
  (void)app.post([&platform, title = std::move(title), body = std::move(body)] {
    (void)platform.show_message_box(title, body);
  });
}

void check_for_updates(shell::App& app, bool interactive, const UpdateFlowOptions& options) {
  const std::string name = display_name(app);
  const auto tell = [&](const char* operation, std::string body) {
    if (interactive) show_update_message(app, name + " — " + operation, std::move(body));
  };

  updater::UpdaterHooks hooks;
  // Before the installer starts, the shell cleans up as it does when the program quits.
  hooks.pre_exit = [&app] { app.clean_up_before_exit(); };
  hooks.start_installer =
      options.start_installer ? options.start_installer : &updater::start_installer;
  hooks.end_process = options.end_process;
  auto updater = updater::updater_from_context(app.context(), app.args(), std::move(hooks));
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
  log_line("[updater] found " + current + " -> " + update.version + ", downloading…");
  if (!options.installable_build) {
    tell("Update Available", "Version " + update.version + " is available (you have " + current +
                                 ").\n\nInstall a release build to apply updates.");
    emit_update_status(app, "available", update.version);
    return;
  }
  if (interactive) {
    tell("Update Available", "Version " + update.version + " is available (you have " + current +
                                 ").\n\nDownloading and installing…");
  } else {
    emit_update_status(app, "available", update.version);
  }

  // From here the program may end: a close of the main window must not turn into a hide.
  begin_update_install(app);
  run_before_quit_hook(app, false);
  const auto installed = updater->download_and_install(update);
  if (installed) {
    // Only reached when ending the process came back.
    app.request_exit(shell::kRestartExitCode);
    return;
  }
  end_failed_update_install(app);
  log_error("updater", "install failed", installed.error());
  tell("Update Failed", "Could not install the update.\n\n" + installed.error());
  emit_update_status(app, "error", installed.error());
}

void start_update_check(shell::App& app, UpdateFlowOptions options) {
  auto started = shell::spawn_detached(
      "update-check", [app = app.shared_from_this(), options = std::move(options)] {
        check_for_updates(*app, true, options);
      });
  if (!started) log_error("updater", "start check", started.error());
}

void run_periodic_update_checks(std::weak_ptr<shell::App> app, UpdateFlowOptions options) {
  for (;;) {
    {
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
