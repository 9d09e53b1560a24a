/*
 * Remembers where the main window stands and puts it back at the next start. Each change of bounds
 * moves a deadline; one detached thread waits until the window has kept still, then posts
 * flush_window_place to the app, which stores the place in the settings if it differs. On the way
 * back, restore_window_place parses the stored JSON and fits it to the monitors present now.
 * PlacePending links the noting, waiting and flushing sides, and its mutex is not held while the
 * settings are written.
 */
#include "tray_base/window_place.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "tray_base/state.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::tray_base {

namespace {

using Clock = std::chrono::steady_clock;

// The waiting write: at most one thread waits for the window to keep still.
struct PlacePending {
  // Guards the three fields below the condition variable.
  std::mutex mutex;
  std::condition_variable wake;
  Clock::time_point due{};
  bool pending = false;  // a change not yet written
  bool waiting = false;  // the thread that writes it runs
};

PlacePending& place_pending(shell::App& app) {
  if (auto pending = app.state<PlacePending>()) return *pending;
  app.manage(std::make_shared<PlacePending>());
  return *app.state<PlacePending>();
}

std::optional<int> whole(const nlohmann::ordered_json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = std::round(found->get<double>());
  // Far beyond any desktop: such a value is damage, not a place.
  if (!std::isfinite(value) || std::abs(value) > 1'000'000) return std::nullopt;
  // The limit above makes this cast well defined and keeps int sums such as x + width, at most
  // 2,000,000, from overflowing.
  return static_cast<int>(value);
}

long long overlap(const shell::WindowBounds& a, const shell::WindowBounds& b) {
  const long long w =
      std::min<long long>(a.x + a.width, b.x + b.width) - std::max<long long>(a.x, b.x);
  const long long h =
      std::min<long long>(a.y + a.height, b.y + b.height) - std::max<long long>(a.y, b.y);
  // Both sides must be positive: two negative ones, for areas apart in both directions, would
  // multiply to a positive area. Areas that merely touch share nothing.
  return w > 0 && h > 0 ? w * h : 0;
}

// Distance between two ranges along one axis, 0 when they touch or overlap: a window starting at
// 2000 beside an area from 0 to 1920 is 80 away.
long long gap(int from, int length, int area_from, int area_length) {
  if (from + length <= area_from) return static_cast<long long>(area_from) - (from + length);
  if (area_from + area_length <= from)
    return static_cast<long long>(from) - (area_from + area_length);
  return 0;
}

void write_place(shell::App& app) {
  auto state = app.state<TrayBaseState>();
  auto window = find_main_window(app);
  if (!state || !window) return;
  auto bounds = window->normal_bounds();
  auto maximized = window->is_maximized();
  // If either reading fails, the place stored earlier is kept.
  if (!bounds || !maximized) return;
  const auto value = window_place_json({*bounds, *maximized});
  // Taken after the window has been asked, and held through the comparison, the change and
  // save_locked.
  std::lock_guard lock(state->settings_mutex);
  if (state->settings.window_bounds == value) return;
  state->settings.window_bounds = value;
  if (auto saved = state->save_locked(); !saved) {
    log_error("settings", "save window place", saved.error());
  }
}

}  // namespace

std::optional<WindowPlace> parse_window_place(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto x = whole(value, "x"), y = whole(value, "y");
  auto width = whole(value, "width"), height = whole(value, "height");
  if (!x || !y || !width || !height || *width < 1 || *height < 1) return std::nullopt;
  WindowPlace place{{*x, *y, *width, *height}, false};
  // A missing "maximized" means false, but one of the wrong type rejects the whole place.
  if (auto found = value.find("maximized"); found != value.end()) {
    if (!found->is_boolean()) return std::nullopt;
    place.maximized = found->get<bool>();
  }
  return place;
}

nlohmann::ordered_json window_place_json(const WindowPlace& place) {
  return {{"x", place.bounds.x},
          {"y", place.bounds.y},
          {"width", place.bounds.width},
          {"height", place.bounds.height},
          {"maximized", place.maximized}};
}

// Picks the monitor sharing the largest area with the window or, when none shares any, the nearest
// one, then shrinks and moves the window to fit inside it.
shell::WindowBounds clamp_to_monitors(const shell::WindowBounds& bounds,
                                      std::span<const shell::MonitorArea> monitors) {
  if (monitors.empty()) return bounds;
  const shell::MonitorArea* best = nullptr;
  long long best_overlap = 0;
  for (const auto& monitor : monitors) {
    const long long shared = overlap(bounds, monitor.area);
    if (shared > best_overlap) best_overlap = shared, best = &monitor;
  }
  if (!best) {
    long long best_gap = LLONG_MAX;
    for (const auto& monitor : monitors) {
      const auto& area = monitor.area;
      const long long distance = gap(bounds.x, bounds.width, area.x, area.width) +
                                 gap(bounds.y, bounds.height, area.y, area.height);
      // On equal distance the primary monitor wins. The first monitor beats LLONG_MAX, so `best`
      // is set before best->primary is read.
      if (distance < best_gap || (distance == best_gap && monitor.primary && !best->primary)) {
        best_gap = distance, best = &monitor;
      }
    }
  }
  const auto& area = best->area;
  shell::WindowBounds placed;
  // The size comes first because the position's upper limit depends on it: 400 wide at x 1800 on
  // an area from 0 to 1920 moves to 1920 - 400 = 1520. Raising the area's size to at least 1 keeps
  // each clamp's lower limit from exceeding its upper one.
  placed.width = std::clamp(bounds.width, 1, std::max(area.width, 1));
  placed.height = std::clamp(bounds.height, 1, std::max(area.height, 1));
  placed.x = std::clamp(bounds.x, area.x, area.x + std::max(area.width, 1) - placed.width);
  placed.y = std::clamp(bounds.y, area.y, area.y + std::max(area.height, 1) - placed.height);
  return placed;
}

void restore_window_place(shell::App& app) {
  auto state = app.state<TrayBaseState>();
  auto window = find_main_window(app);
  if (!state || !window) return;
  const auto stored = state->settings_snapshot().window_bounds;
  if (!stored) return;
  auto place = parse_window_place(*stored);
  if (!place) return;
  auto monitors = window->monitors();
  // If the monitors cannot be read, the empty span makes clamp_to_monitors return the stored
  // bounds unchanged.
  const auto bounds =
      clamp_to_monitors(place->bounds, monitors ? std::span<const shell::MonitorArea>(*monitors)
                                                : std::span<const shell::MonitorArea>());
  (void)window->set_normal_bounds(bounds);
  // Maximised last, so that the normal bounds are already in place underneath.
  if (place->maximized) (void)window->maximize();
}

void note_window_place_changed(shell::App& app) {
  auto& pending = place_pending(app);
  std::lock_guard lock(pending.mutex);
  pending.due = Clock::now() + kWindowPlaceSettle;
  pending.pending = true;
  // The running thread reads `due` again each time it wakes, so moving the deadline is enough.
  if (pending.waiting) return;
  auto waited = shell::spawn_detached("window-place", [app = app.shared_from_this()] {
    auto& pending = place_pending(*app);
    std::unique_lock lock(pending.mutex);
    while (pending.pending && Clock::now() < pending.due)
      pending.wake.wait_until(lock, pending.due);
    // Cleared under the lock, so a change noted from now on starts a new thread.
    pending.waiting = false;
    if (!pending.pending) return;
    // flush_window_place locks the same mutex, so it is released before the call is posted.
    lock.unlock();
    (void)app->post([app] { flush_window_place(*app); });
  });
  // The lock is still held from above, so the new thread cannot clear `waiting` before it is set
  // here. If the thread failed to start, it stays false and the next change tries again.
  pending.waiting = waited.has_value();
  if (!waited) log_error("settings", "window place", waited.error());
}

// Can also be called before the deadline to write at once; without an unwritten change it does
// nothing.
void flush_window_place(shell::App& app) {
  auto& pending = place_pending(app);
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.pending) return;
    // Cleared before writing, so a change that arrives during the write counts as new and is not
    // lost.
    pending.pending = false;
  }
  // Lets a waiting thread see that nothing is pending and end early.
  pending.wake.notify_all();
  write_place(app);
}

}  // namespace quillmere::tray_base
