// What the tray library registers on the application builder.
#include <algorithm>
#include <array>

#include "tray_base/web_url.hpp"
#include "tray_base/window_behaviour.hpp"
#include "window_shell/log.hpp"
#include "window_shell/text.hpp"

namespace quillmere::tray_base {

namespace {

// The URL's scheme in lower case; empty when the text does not start with one.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    c = shell::ascii_lower(c);
    const bool letter = c >= 'a' && c <= 'z';
    if (!letter &&
        (&c == scheme.data() || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return {};
  }
  return scheme;
}

}  // namespace

bool is_openable_url(std::string_view url) {
  constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  const auto read = read_web_url(url);
  return read && std::ranges::find(kSchemes, std::string(read->scheme())) != kSchemes.end();
}

bool opens_in_default_browser(const shell::NavigationAction& action) {
  // Decided here from what the engine saw, never from anything a page sends. A link activated
  // without a mouse (a key, a script's click()) is a primary-button click to the page too. A
  // middle click means "elsewhere", as in a browser: never in place of the app.
  if (!action.link_click || (action.mouse_button > 1 && action.mouse_button != 2)) return false;
  if (action.meta || action.alt) return false;
  if (action.target != "_blank" && !action.ctrl && !action.shift && action.mouse_button != 2)
    return false;
  return is_openable_url(action.url);
}

ForeignUrl classify_foreign_url(const shell::NavigationAction& action, std::string_view app_url) {
  const std::string scheme = scheme_of(action.url);
  constexpr std::array<std::string_view, 6> kShown{"http", "https", "about",
                                                   "data", "blob",  "javascript"};
  if (scheme.empty() || std::ranges::find(kShown, scheme) != kShown.end() ||
      scheme == scheme_of(app_url))
    return ForeignUrl::None;
  // A dropped file or a page's link to one would replace the app with a local file.
  if (scheme == "file") return ForeignUrl::Refused;
  // Like a browser, another program is started only for something the user did.
  return action.link_click || action.user_gesture ? ForeignUrl::Desktop : ForeignUrl::Refused;
}

shell::Builder& install_tray_base_services(shell::Builder& builder) {
  builder.intercept_navigation([](shell::App& app, shell::Window&,
                                  const shell::NavigationAction& action) {
    if (opens_in_default_browser(action)) {
      (void)app.platform().open_url(action.url);
      return true;
    }
    // Never an engine error page, nor a file, in place of the app. A new window replaces
    // nothing: the new-window handler decides those.
    if (action.new_window) return false;
    switch (classify_foreign_url(action, app.app_url(""))) {
      case ForeignUrl::None:
        return false;
      case ForeignUrl::Desktop:
        (void)app.platform().open_url(action.url);
        return true;
      case ForeignUrl::Refused:
        log_error("nav", "open " + scheme_of(action.url) + ": address", "refused in the window");
        return true;
    }
    return false;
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
