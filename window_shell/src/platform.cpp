/*
 * Puts thread checks in front of the platform backend: a call that passes goes on to its _impl
 * counterpart, which does the work. run marks the loop as running for as long as run_impl lasts,
 * and main_or_no_loop reads that mark to let some calls through from other threads while no loop
 * runs. Calls that can return an error report a refusal that way; quit and clean_up return
 * nothing, so they log it.
 */
#include "window_shell/platform.hpp"

#include "window_shell/log.hpp"

namespace quillmere::shell {

// While the loop runs, only the main thread passes; before and after it, any thread does. The flag
// is read first, so the thread is not asked about when no loop runs.
bool Platform::main_or_no_loop() const {
  return !loop_running_.load() || is_main_thread();
}

int Platform::run(PlatformHooks hooks) {
  // Set before run_impl is entered, so code called from inside the loop already meets the strict
  // check.
  loop_running_.store(true);
  const int code = run_impl(std::move(hooks));
  // From here clean_up, restart and claim_single_instance are open to other threads again.
  loop_running_.store(false);
  return code;
}

void Platform::quit(int code) {
  if (!is_main_thread()) return log_error("shell", "quit", "not on the main thread");
  quit_impl(code);
}

void Platform::clean_up() {
  if (!main_or_no_loop()) return log_error("shell", "clean up", "not on the main thread");
  clean_up_impl();
}

Status Platform::restart(const std::vector<std::string>& args) {
  if (!main_or_no_loop()) return fail("not on the main thread");
  return restart_impl(args);
}

std::expected<std::shared_ptr<Tray>, std::string> Platform::create_tray(
    const TrayOptions& options) {
  if (!is_main_thread()) return fail("not on the main thread");
  return create_tray_impl(options);
}

// The check is the reverse of the others: this call must come from a thread other than the main
// one.
PackageInstallResult Platform::install_package(const std::filesystem::path& package) {
  // It waits for the installer, which the main thread's loop may be needed to answer.
  if (is_main_thread()) return {PackageInstallOutcome::Failed, "called on the main thread"};
  return install_package_impl(package);
}

Status Platform::show_message_box(const std::string& title, const std::string& body) {
  if (!is_main_thread()) return fail("not on the main thread");
  return show_message_box_impl(title, body);
}

std::expected<InstanceRole, std::string> Platform::claim_single_instance(
    const std::string& identifier, const std::vector<std::string>& args,
    std::function<void(SecondStart)> on_second_start) {
  // A later start hands over before it has a loop of its own.
  if (!main_or_no_loop()) return fail("not on the main thread");
  return claim_single_instance_impl(identifier, args, std::move(on_second_start));
}

std::expected<std::shared_ptr<Window>, std::string> Platform::create_webview_window(
    const WebViewWindowOptions& options) {
  if (!is_main_thread()) return fail("not on the main thread");
  return create_webview_window_impl(options);
}

}  // namespace quillmere::shell
