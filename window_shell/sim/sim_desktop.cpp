// The sim's user folders and notification centre: answers set by the test, notifications recorded.
#include "window_shell/sim.hpp"

namespace quillmere::shell::sim {

std::optional<std::filesystem::path> SimPlatform::known_downloads_dir() {
  std::lock_guard lock(mutex_);
  return downloads_dir_;
}

std::optional<std::filesystem::path> SimPlatform::home_dir() {
  std::lock_guard lock(mutex_);
  return home_dir_;
}

// An empty optional is a valid answer: the matching getter then reports that there is no such
// folder.
void SimPlatform::set_user_folders(std::optional<std::filesystem::path> downloads,
                                   std::optional<std::filesystem::path> home) {
  std::lock_guard lock(mutex_);
  downloads_dir_ = std::move(downloads);
  home_dir_ = std::move(home);
}

void SimPlatform::notify(const Notification& notification) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(notification);
}

std::vector<Notification> SimPlatform::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

// Returns false for an index out of range, for a notification without a click handler, and when
// the loop takes no more tasks. The handler is copied under the lock but posted after it, because
// post locks mutex_ itself; it then runs on the loop, not inside this call.
bool SimPlatform::click_notification(std::size_t index) {
  std::function<void()> on_click;
  {
    std::lock_guard lock(mutex_);
    if (index >= notifications_.size()) return false;
    on_click = notifications_[index].on_click;
  }
  return on_click && post(std::move(on_click));
}

void SimPlatform::set_package_installer(
    std::function<PackageInstallResult(const std::filesystem::path&)> installer) {
  std::lock_guard lock(mutex_);
  package_installer_ = std::move(installer);
}

// The installer is copied out and called without the lock, so it may take its time or call the
// platform. With none set, the package is reported as Unavailable.
PackageInstallResult SimPlatform::install_package_impl(const std::filesystem::path& package) {
  std::function<PackageInstallResult(const std::filesystem::path&)> installer;
  {
    std::lock_guard lock(mutex_);
    installer = package_installer_;
  }
  if (!installer) return {PackageInstallOutcome::Unavailable, "no package installer"};
  return installer(package);
}

}  // namespace quillmere::shell::sim
