// The GTK platform: GTK's main loop on the thread that calls run(), the task queue, the exit
// requests of the desktop (signals, last window closed) and the registry of live windows.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "main_queue.hpp"
#include "window_shell/platform.hpp"

namespace quillmere::shell::gtk {

class WebViewWindow;

// Which thread runs the loop, shared with the windows so that their thread check never needs the
// platform itself.
struct MainThread {
  std::atomic<bool> running{false};
  std::thread::id id;
  bool here() const {
    return running.load(std::memory_order_acquire) && std::this_thread::get_id() == id;
  }
};

class DesktopPlatform final : public Platform {
 public:
  DesktopPlatform();
  ~DesktopPlatform() override;

  bool post(std::function<void()> task) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool is_main_thread() const override;
  std::expected<std::filesystem::path, std::string> user_data_root() override;
  std::string app_url(std::string_view page) const override;
  bool is_app_url(std::string_view url) const override;
  std::optional<std::filesystem::path> known_downloads_dir() override;
  std::optional<std::filesystem::path> home_dir() override;
  void notify(const Notification& notification) override;
  std::shared_ptr<DataProtector> data_protector(const std::filesystem::path& app_data_dir) override;
  Status set_launch_at_login(bool enabled) override;
  std::expected<bool, std::string> launch_at_login() override;
  Status open_url(const std::string& url) override;
  // desktop_system.cpp
  std::shared_ptr<HttpClient> http_client() override;
  Status open_file(const std::filesystem::path& file) override;
  Status start_installer(const InstallerLaunch& installer) override;
  const FileNameRules& file_name_rules() const override;

  // ---- For the backend's own parts, on the main thread. ----
  const PlatformHooks& hooks() const { return hooks_; }
  std::shared_ptr<const MainThread> main_thread() const { return main_; }
  // The window's widget is gone: reports it, and asks to exit when it was the last one.
  void window_destroyed(WebViewWindow& window);

 protected:
  int run_impl(PlatformHooks hooks) override;
  void quit_impl(int code) override;
  void clean_up_impl() override;
  Status restart_impl(const std::vector<std::string>& args) override;
  PackageInstallResult install_package_impl(const std::filesystem::path& package) override;
  Status show_message_box_impl(const std::string& title, const std::string& body) override;
  std::expected<std::shared_ptr<Tray>, std::string> create_tray_impl(
      const TrayOptions& options) override;
  std::expected<std::shared_ptr<Window>, std::string> create_webview_window_impl(
      const WebViewWindowOptions& options) override;
  std::expected<InstanceRole, std::string> claim_single_instance_impl(
      const std::string& identifier, const std::vector<std::string>& args,
      std::function<void(SecondStart)> on_second_start) override;

 private:
  static gboolean on_exit_signal(gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  struct Delayed;
  static gboolean on_delay(gpointer delayed);
  void drop_timers();

  std::shared_ptr<MainThread> main_ = std::make_shared<MainThread>();
  MainQueue queue_;
  PlatformHooks hooks_;
  std::mutex mutex_;  // loop_ and quit_code_
  GMainLoop* loop_ = nullptr;
  std::optional<int> quit_code_;
  std::set<guint> timers_;  // pending post_after sources, under mutex_
  gulong network_handler_ = 0;
  bool network_available_ = true;
  std::vector<guint> signal_sources_;
  std::vector<std::shared_ptr<WebViewWindow>> windows_;  // live ones, in creation order
  std::mutex protectors_mutex_;
  std::map<std::filesystem::path, std::shared_ptr<DataProtector>> protectors_;  // by data folder
  std::shared_ptr<void> single_instance_;  // stops listening for later starts when released
  // The program file as it was on disk at start. A package upgrade replaces the file under that
  // path, after which /proc/self/exe names the deleted old one.
  std::optional<std::filesystem::path> program_file_;
};

}  // namespace quillmere::shell::gtk
