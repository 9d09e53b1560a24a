/*
 * Keeps track of whether there is a tray host and gives the window its own copy of the tray menu
 * when there is none. The tray's answers and the timeout in watch_tray_host both end in
 * change_host, which swaps the shared value and, on a real change, publishes the menu again. A
 * choice made in that menu comes back through handle_window_menu_choice, which checks it against a
 * freshly built menu before acting.
 */
#include "tray_base/tray_host.hpp"

#include <algorithm>

#include "tray_base/tray.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"

namespace quillmere::tray_base {

namespace {

TrayHostState& host_state(shell::App& app) {
  if (auto state = app.state<TrayHostState>()) return *state;
  app.manage(std::make_shared<TrayHostState>());  // a racing registration wins; both read it back
  return *app.state<TrayHostState>();
}

// Main thread.
void change_host(shell::App& app, TrayHost next) {
  // The exchange hands back the old value in the same step, so a repeated answer stops at the next
  // line and is neither logged nor published twice. Unknown to Present logs nothing but still
  // publishes, with a null payload.
  const TrayHost before = host_state(app).host.exchange(next);
  if (before == next) return;
  if (next == TrayHost::Absent) {
    log_error("tray", "no tray host", "the window minimises instead of hiding");
    show_hidden_main_window_minimised(app);
  } else if (before == TrayHost::Absent) {
    log_error("tray", "tray host found", "the window hides to the tray again");
  }
  publish_window_menu(app);
}

const char* kind_name(shell::MenuItem::Kind kind) {
  switch (kind) {
    case shell::MenuItem::Kind::Check:
      return "check";
    case shell::MenuItem::Kind::Separator:
      return "separator";
    default:
      return "plain";
  }
}

}  // namespace

TrayHost tray_host(shell::App& app) {
  return host_state(app).host.load();
}

bool tray_host_absent(shell::App& app) {
  return tray_host(app) == TrayHost::Absent;
}

void handle_tray_host_changed(shell::App& app, bool present) {
  change_host(app, present ? TrayHost::Present : TrayHost::Absent);
}

void watch_tray_host(shell::App& app, std::chrono::milliseconds grace) {
  if (auto tray = app.tray_by_id(kTrayId)) {
    if (auto known = tray->host_present()) handle_tray_host_changed(app, *known);
  }
  // A tray that has already answered needs no timer. Otherwise the state is read again when the
  // timer fires, so an answer that came within the grace period is not overwritten with Absent.
  if (tray_host(app) != TrayHost::Unknown) return;
  // A refused timer leaves a tray that never answers with the tray behaviour; nothing to report.
  (void)app.post_after(grace, [weak = app.weak_from_this()] {
    auto app = weak.lock();
    if (app && tray_host(*app) == TrayHost::Unknown) change_host(*app, TrayHost::Absent);
  });
}

nlohmann::json window_menu_payload(shell::App& app) {
  if (!tray_host_absent(app)) return nullptr;
  auto menu = build_tray_menu(app);
  if (!menu) return nullptr;
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : *menu) {
    items.push_back({{"id", item.id},
                     {"label", item.label},
                     {"kind", kind_name(item.kind)},
                     {"enabled", item.enabled},
                     {"checked", item.checked}});
  }
  return items;
}

void publish_window_menu(shell::App& app) {
  app.emit(kWindowMenuEvent, window_menu_payload(app));
}

void handle_window_menu_choice(shell::App& app, const std::string& id) {
  (void)app.post([weak = app.weak_from_this(), id] {
    auto app = weak.lock();
    if (!app || !tray_host_absent(*app)) return;
    // The id comes from a menu sent out earlier, and its entry may since have gone or been
    // disabled, so the menu is built anew and the id must still be on offer.
    auto menu = build_tray_menu(*app);
    if (!menu) return;
    const bool offered = std::ranges::any_of(*menu, [&](const shell::MenuItem& item) {
      return item.id == id && item.enabled && item.kind != shell::MenuItem::Kind::Separator;
    });
    if (offered) handle_menu_event(*app, id);
  });
}

}  // namespace quillmere::tray_base
