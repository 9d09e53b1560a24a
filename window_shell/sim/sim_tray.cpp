// The sim's notification area and launch-at-login registration.
#include <algorithm>

#include "window_shell/sim.hpp"

namespace quillmere::shell::sim {

SimTray::SimTray(SimPlatform& platform, const TrayOptions& options)
    : Tray(options.id, [&platform] { return platform.is_main_thread(); }), options_(options) {
  state_.id = options.id;
  state_.tooltip = options.tooltip;
  state_.menu = options.menu;
  state_.menu_on_left_click = options.menu_on_left_click;
  state_.icon_width = options.icon.width;
  state_.icon_height = options.icon.height;
}

TrayState SimTray::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SimTray::fail_set_menu(std::string error) {
  std::lock_guard lock(mutex_);
  menu_error_ = std::move(error);
}

Status SimTray::set_menu_impl(const Menu& menu) {
  std::lock_guard lock(mutex_);
  if (!menu_error_.empty()) return fail(menu_error_);
  state_.menu = menu;
  return ok();
}

Status SimTray::set_visible_impl(bool visible) {
  std::lock_guard lock(mutex_);
  state_.visible = visible;
  return ok();
}

std::optional<bool> SimTray::host_present_impl() const {
  std::lock_guard lock(mutex_);
  return state_.host_present;
}

std::expected<std::shared_ptr<Tray>, std::string> SimPlatform::create_tray_impl(
    const TrayOptions& options) {
  std::lock_guard lock(mutex_);
  if (!tray_error_.empty()) return fail(tray_error_);
  auto tray = std::make_shared<SimTray>(*this, options);
  tray->state_.host_present = initial_tray_host_;
  trays_.push_back(tray);
  return tray;
}

void SimPlatform::set_initial_tray_host(std::optional<bool> present) {
  std::lock_guard lock(mutex_);
  initial_tray_host_ = present;
}

void SimPlatform::fail_tray_creation(std::string error) {
  std::lock_guard lock(mutex_);
  tray_error_ = std::move(error);
}

std::shared_ptr<SimTray> SimPlatform::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find_if(trays_, [&](const auto& t) { return t->id() == id; });
  return it == trays_.end() ? nullptr : *it;
}

void SimPlatform::click_menu_item(const std::string& tray_id, const std::string& item_id) {
  invoke([&] {
    auto t = tray(tray_id);
    if (!t || !t->options().on_menu_item) return;
    const auto menu = t->snapshot().menu;
    // The desktop only delivers clicks on items that are there and enabled.
    auto item = std::ranges::find_if(menu, [&](const MenuItem& m) { return m.id == item_id; });
    if (item == menu.end() || !item->enabled || item->kind == MenuItem::Kind::Separator) return;
    t->options().on_menu_item(*hooks_.app, item_id);
  });
}

void SimPlatform::set_tray_host(const std::string& tray_id, bool present) {
  invoke([&] {
    auto t = tray(tray_id);
    if (!t) return;
    {
      std::lock_guard lock(t->mutex_);
      if (t->state_.host_present == present) return;
      t->state_.host_present = present;
    }
    if (t->options().on_host_changed) t->options().on_host_changed(*hooks_.app, present);
  });
}

void SimPlatform::fire_tray_icon_event(const std::string& tray_id, TrayIconEvent event) {
  invoke([&] {
    auto t = tray(tray_id);
    if (t && t->options().on_icon_event) t->options().on_icon_event(*hooks_.app, event);
  });
}

Status SimPlatform::set_launch_at_login(bool enabled) {
  std::lock_guard lock(mutex_);
  launch_at_login_ = enabled;
  return ok();
}

std::expected<bool, std::string> SimPlatform::launch_at_login() {
  std::lock_guard lock(mutex_);
  return launch_at_login_;
}

}  // namespace quillmere::shell::sim
