// What a backend (sim, gtk, win32) implements. It carries out operations and reports events; it
// never decides policy: the App above it does.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/context.hpp"
#include "window_shell/file_names.hpp"
#include "window_shell/http.hpp"
#include "window_shell/protection.hpp"
#include "window_shell/tray.hpp"
#include "window_shell/window.hpp"

namespace quillmere::shell {

// BoundsChanged: the window moved, was resized, maximised or restored after it was first placed
// on the desktop (its placement when shown is no change).
enum class WindowEventKind { CloseRequested, Focused, Destroyed, BoundsChanged };

struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool focused = false;          // Focused: gained (true) or lost (false)
  bool close_prevented = false;  // CloseRequested: a handler keeps the window
  void prevent_close() { close_prevented = true; }
};

struct Notification {
  std::string app_name;  // who the desktop says it is from
  std::string title;
  std::string body;
  // Main thread: the user clicked the notification. Empty: a click does nothing of ours.
  std::function<void()> on_click;
};

// What became of a package handed to the system's package installer.
enum class PackageInstallOutcome {
  Installed,
  Cancelled,    // the user refused the installer's authorisation, or stopped it
  Failed,       // the installer ran and refused the package or failed
  Unavailable,  // there is no package installer to ask
};
struct PackageInstallResult {
  PackageInstallOutcome outcome;
  std::string detail;  // why, unless Installed
};

// A verified installer to start: the package file, and the command that runs it where the
// platform starts installers by a command (Windows: the shell's "open" verb with `program` and
// `parameters`).
struct InstallerLaunch {
  std::filesystem::path package;
  std::string program;
  std::string parameters;
};

// A later start of the program that handed over to the running one.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};
enum class InstanceRole { First, HandedOver };

// A command sent by a page through the program's bridge: a page message (window.hpp) whose text
// is {"cmd": "family:command", "args": {...}}.
struct PageCommand {
  std::string window_label;
  std::string page_url;  // the document that sent it, frame or top-level
  std::string command;   // "family:command"
  nlohmann::json args;
};

// The App's side, called by the backend on the main thread.
struct PlatformHooks {
  App* app = nullptr;                            // passed to the web view handlers
  const Context* context = nullptr;              // who the program is: identifier, product name
  std::function<void()> ready;                   // once, when the loop runs
  std::function<void(int code)> exit_requested;  // the App ends the loop, or does not
  std::function<void(WindowEvent&)> window_event;
  std::function<std::expected<AssetResponse, std::string>(std::string_view path)> serve_asset;
  std::function<std::expected<nlohmann::json, std::string>(const PageCommand&)> page_command;
  // The desktop's network monitor: the network came back (true) or went away (false).
  std::function<void(bool available)> network_changed;
};

// The calls marked "Main thread" (and install_package, for any thread but the main one) are
// checked here, once, before the backend's `*_impl` runs: elsewhere they fail with "not on the
// main thread" (install_package with "called on the main thread"), and quit and clean_up, which
// answer nothing, are refused with a line in the log.
//
// Any thread: post, post_after, is_main_thread, user_data_root, known_downloads_dir, home_dir,
// set_launch_at_login, launch_at_login, notify, data_protector, open_url, app_url, is_app_url,
// http_client, open_file, start_installer, file_name_rules.
class Platform {
 public:
  virtual ~Platform() = default;

  // Runs the event loop on the calling thread, which is the main thread from then on, until
  // quit(); returns quit's code. Raises exit requests of its own (last window closed, SIGTERM,
  // SIGINT, end of the desktop session) through hooks.exit_requested.
  int run(PlatformHooks hooks);
  // Main thread: ends the loop with `code`, asking nobody.
  void quit(int code);
  // Main thread (also once the loop has ended): the orderly clean-up before the process ends,
  // whether it quits, restarts or hands over to an installer. The windows close without raising
  // events, and the web engine's processes end with them; the single-instance claim is released,
  // so that a program started next is the first instance. Later calls do nothing.
  void clean_up();
  // Main thread, after clean_up(): replaces this process by a new start of the program file that
  // was started, with `args` (the program's own arguments, its path first). Returns only when that
  // failed.
  Status restart(const std::vector<std::string>& args);
  // Any thread: queues `task` for the main thread; false when the queue refuses it.
  virtual bool post(std::function<void()> task) = 0;
  // Any thread: runs `task` on the main thread once `delay` has passed, without blocking any
  // thread meanwhile; false when refused. A task not yet due when the loop ends never runs.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // The per-user roaming data folder that per-application folders live in.
  virtual std::expected<std::filesystem::path, std::string> user_data_root() = 0;
  // The user's Downloads folder as the desktop names it, when it names one.
  virtual std::optional<std::filesystem::path> known_downloads_dir() = 0;
  // The user's home folder as the environment gives it ("USERPROFILE" on Windows, "HOME" here).
  virtual std::optional<std::filesystem::path> home_dir() = 0;

  // Main thread: the notification-area icon; `options.icon` is already filled in.
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(const TrayOptions& options);

  // Launch at login: start the program (with no arguments) when the user logs in, or no longer.
  virtual Status set_launch_at_login(bool enabled) = 0;
  virtual std::expected<bool, std::string> launch_at_login() = 0;

  // Any thread: shows a desktop notification. Never blocks the calling thread for long; whether
  // the desktop shows it is not reported back.
  virtual void notify(const Notification& notification) = 0;

  // Not the main thread: installs the package file through the system's package installer, which
  // asks the user for its own authorisation, and waits until it has finished.
  PackageInstallResult install_package(const std::filesystem::path& package);

  // Main thread: shows an information box with `body`, one OK button and no owner window, and
  // returns at once; the box goes away when the user answers, and the answer is not reported.
  Status show_message_box(const std::string& title, const std::string& body);

  // Any thread: the user's data-protection facility for the application whose per-user data
  // folder is `app_data_dir`, where the facility may keep what it needs itself.
  virtual std::shared_ptr<DataProtector> data_protector(
      const std::filesystem::path& app_data_dir) = 0;

  // Any thread: hands `url` to the desktop's default handler for its scheme (the user's browser,
  // mail or telephony program). What happens after the hand-over is not reported.
  virtual Status open_url(const std::string& url) = 0;

  // Main thread (or before the loop runs), once: makes this process the user's only running
  // instance of `identifier`, or hands `args` and the working directory to the instance that runs
  // already (HandedOver: the caller ends). As the First, `on_second_start` runs on the main thread
  // for each later start.
  std::expected<InstanceRole, std::string> claim_single_instance(
      const std::string& identifier, const std::vector<std::string>& args,
      std::function<void(SecondStart)> on_second_start);

  // The address of a page of the program's own scheme, and whether a URL is one.
  virtual std::string app_url(std::string_view page) const = 0;
  virtual bool is_app_url(std::string_view url) const = 0;

  // Main thread. `options.url` is already absolute.
  std::expected<std::shared_ptr<Window>, std::string> create_webview_window(
      const WebViewWindowOptions& options);

  // The desktop's services.
  // Any thread: the platform's HTTP client (for the updater).
  virtual std::shared_ptr<HttpClient> http_client() = 0;
  // Any thread, best not the main one: hands `file` to the desktop's default application for its
  // type and returns once that has started; fails when there is none or it could not be started.
  virtual Status open_file(const std::filesystem::path& file) = 0;
  // Any thread, also after clean_up(): starts a verified installer the platform's way (here: the
  // desktop's default application for the package). Fails when it could not be started.
  virtual Status start_installer(const InstallerLaunch& installer) = 0;
  // Any thread: what the platform refuses in the name of a file saved to the Downloads folder.
  virtual const FileNameRules& file_name_rules() const = 0;

 protected:
  // The backends' side of the checked calls above, each called once its checks have passed.
  virtual int run_impl(PlatformHooks hooks) = 0;
  virtual void quit_impl(int code) = 0;
  virtual void clean_up_impl() = 0;
  virtual Status restart_impl(const std::vector<std::string>& args) = 0;
  virtual std::expected<std::shared_ptr<Tray>, std::string> create_tray_impl(
      const TrayOptions& options) = 0;
  virtual PackageInstallResult install_package_impl(const std::filesystem::path& package) = 0;
  virtual Status show_message_box_impl(const std::string& title, const std::string& body) = 0;
  virtual std::expected<InstanceRole, std::string> claim_single_instance_impl(
      const std::string& identifier, const std::vector<std::string>& args,
      std::function<void(SecondStart)> on_second_start) = 0;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_webview_window_impl(
      const WebViewWindowOptions& options) = 0;

 private:
  // The main thread, or no thread while no loop runs (before run() and once it has returned).
  bool main_or_no_loop() const;

  std::atomic<bool> loop_running_{false};
};

}  // namespace quillmere::shell
