// Keeping the program current: asks the release server for a newer version, tells the user what
// it found and, in a release build, installs it. Silent checks (at start-up, then daily) report
// only through the "updater:status" event and standard error; interactive ones (the tray menu) also
// show a message box for every outcome.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tray_base/updater/updater.hpp"
#include "window_shell/app.hpp"

namespace quillmere::tray_base {

inline constexpr std::chrono::seconds kUpdateCheckPeriod{86400};

// Release builds install an update they find; development builds only announce it.
bool is_installable_build();

// How an update reaches the system. Windows: the program hands over to the package's installer
// and ends. Linux: a silent check only announces the update; installing goes through the system's
// package installer while the program runs, and a restart brings in the new version.
enum class UpdateRoute { Installer, SystemPackage };
UpdateRoute route_for(std::string_view os);

// Where a check reaches outside the program. The defaults are the real ones.
struct UpdateFlowOptions {
  bool installable_build = is_installable_build();
  // Whether a build that no packaging step marked with its installer kind (a build from source)
  // installs all the same; empty: as the updater's configuration says ("installUnmarkedBuild").
  std::optional<bool> install_unmarked;
  // Empty: the running system's route.
  std::optional<UpdateRoute> route;
  // Hands a verified package that the system's installer did not take to the desktop's handler
  // for its type; empty: the platform's open_file.
  std::function<shell::Status(const std::filesystem::path&)> open_package;
  // Starts the verified installer; empty: the platform's way.
  std::function<shell::Status(const updater::PreparedInstaller&)> start_installer;
  // Ends the process once the installer runs; empty: at once.
  std::function<void(int code)> end_process;
  // The pause between two periodic checks; empty: the thread sleeps.
  std::function<void(std::chrono::seconds)> sleep;
};

// One check, start to end, on the calling thread (never the main thread): it blocks on the network
// and on the before-quit hook. Never fails; every outcome is reported. After a successful install
// the program ends or restarts. A silent check on the system-package route announces an update
// with a notification (once per run and version) whose click installs it.
void check_for_updates(shell::App& app, bool interactive, const UpdateFlowOptions& options = {});

// The menu's check: an interactive check on a thread of its own; returns at once. Checks may
// overlap, each reporting its own outcome.
void start_update_check(shell::App& app, UpdateFlowOptions options = {});

// Body of the "updater" thread: a silent check at once, then one a period after each check ends.
// It holds the application only while it checks, and ends once the application is gone.
void run_periodic_update_checks(std::weak_ptr<shell::App> app, UpdateFlowOptions options = {});

// Removes the downloaded packages this run handed to the desktop's handler; for the end of the run.
void remove_update_downloads(shell::App& app);

// "updater:status" with {"status": status, "detail": detail or null}.
void emit_update_status(shell::App& app, std::string_view status,
                        std::optional<std::string> detail);

// Shows a message box from the main thread and returns without waiting for it.
void show_update_message(shell::App& app, std::string title, std::string body);

}  // namespace quillmere::tray_base
