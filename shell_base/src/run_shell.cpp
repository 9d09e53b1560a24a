#include "shell_base/run_shell.hpp"

#include <atomic>

#include "shell_base/session/session.hpp"
#include "shell_base/setup.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/updater/update_flow.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/app.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere {

namespace {

// Set the first time an exit request is intercepted, so the session is saved at most once a run.
struct ExitPersistence {
  std::atomic<bool> started{false};
};

void on_run_event(shell::App& app, shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::Exit) return tray_base::remove_update_downloads(app);
  if (event.kind != shell::RunEventKind::ExitRequested || !event.can_prevent()) return;
  // A quit has saved already; an update that is still downloading has not ended the program.
  if (tray_base::quitting_for_good(app)) return;
  auto persistence = app.state<ExitPersistence>();
  if (!persistence || persistence->started.exchange(true)) return;
  event.prevent_exit();
  // When the thread cannot start the exit stays cancelled; the flag lets the next request through.
  (void)shell::spawn_detached("exit-persist", [app = app.shared_from_this()] {
    if (auto quitting = app->state<tray_base::QuitFlag>()) quitting->value.store(true);
    persist_cookies(*app);
    app->request_exit(0);
  });
}

}  // namespace

int run_shell(const WebAppConfig& config, shell::Context context,
              std::unique_ptr<shell::Platform> platform, std::vector<std::string> args) {
  shell::Builder builder;
  tray_base::install_tray_base_services(builder);
  builder.setup([config](shell::App& app) { return setup(app, config); });
  builder.on_window_event(&tray_base::handle_window_event);
  auto app = builder.build(std::move(platform), std::move(context), std::move(args));
  if (!app) {
    log_line("[shell] building the application failed: " + app.error());
    return 101;
  }
  (*app)->manage(std::make_shared<ExitPersistence>());
  return (*app)->run(on_run_event);
}

}  // namespace quillmere
