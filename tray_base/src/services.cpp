// What the tray library registers on the application builder.
#include <algorithm>
#include <array>

#include "tray_base/window_behaviour.hpp"

namespace quillmere::tray_base {

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  return std::ranges::find(kSchemes, scheme) != kSchemes.end();
}

bool opens_in_default_browser(const shell::NavigationAction& action) {
  // Decided here from what the engine saw, never from anything a page sends. A link activated
  // without a mouse (a key, a script's click()) is a primary-button click to the page too.
  if (!action.link_click || action.mouse_button > 1) return false;
  if (action.meta || action.alt) return false;
  if (action.target != "_blank" && !action.ctrl && !action.shift) return false;
  return is_openable_url(action.url);
}

shell::Builder& install_tray_base_services(shell::Builder& builder) {
  builder.intercept_navigation(
      [](shell::App& app, shell::Window&, const shell::NavigationAction& action) {
        if (!opens_in_default_browser(action)) return false;
        (void)app.platform().open_url(action.url);
        return true;
      });
  builder.service("single-instance", [](shell::App& app) -> shell::Status {
    auto role = app.platform().claim_single_instance(
        app.context().identifier, app.args(),
        [weak = app.weak_from_this()](shell::SecondStart start) {
          if (auto running = weak.lock()) handle_second_instance(*running, start.args, start.cwd);
        });
    if (!role) return std::unexpected(role.error());
    // Handed over: the running instance shows its window, and this start ends here.
    if (*role == shell::InstanceRole::HandedOver) app.exit(0);
    return shell::ok();
  });
  // Launch at login needs nothing registered: the platform registers the program with no
  // arguments. The updater service registers here.
  builder.on_page_load(&handle_page_load);
  return builder;
}

}  // namespace quillmere::tray_base
