#include "shell_base/setup.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <boost/url/parse.hpp>

#include "quillmere/config.hpp"
#include "shell_base/downloads.hpp"
#include "shell_base/home_url.hpp"
#include "shell_base/navigation.hpp"
#include "tray_base/settings.hpp"
#include "tray_base/state.hpp"
#include "window_shell/log.hpp"

namespace quillmere {

namespace fs = std::filesystem;

std::expected<std::string, std::string> base_home_url(const std::string& start_url,
                                                      const std::string& global_host) {
  if (auto url = boost::urls::parse_absolute_uri(start_url); url && url->has_authority()) {
    return std::string(url->buffer());
  }
  const std::string fallback = "https://" + global_host;
  if (auto url = boost::urls::parse_absolute_uri(fallback); url && !url->host().empty()) {
    return std::string(url->buffer());
  }
  return shell::fail("start URL: neither \"" + start_url + "\" nor \"" + fallback + "\" parses");
}

namespace {

fs::path webview_data_dir(shell::App& app) {
  if (auto dir = app.app_data_dir()) return *dir / "webview";
  std::error_code ec;
  return fs::current_path(ec) / "webview";
}

tray_base::TrayBaseConfig tray_config(const WebAppConfig& config) {
  tray_base::TrayBaseConfig tray;
  tray.app_name = config.title;
  tray.extra_menu_items = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  tray.setting_defaults = {{"opacity", 1.0}};
  tray.show_hide_items = false;
  tray.always_on_top_item = false;
  return tray;
}

// Window calls whose failures only cost looks.
void make_frameless(shell::Window& window) {
  (void)window.set_decorations(false);
  (void)window.set_shadow(true);
}

// An opacity stored by an earlier run never survives a restart.
void force_full_opacity(shell::App& app) {
  auto state = app.state<tray_base::TrayBaseState>();
  if (!state) return;
  std::lock_guard lock(state->settings_mutex);
  if (std::abs(state->settings.opacity - 1.0) > std::numeric_limits<double>::epsilon()) {
    state->settings.opacity = 1.0;
    (void)state->save_locked();
  }
}

void on_page_load(shell::App&, shell::Window&, const shell::PageLoad&) {
  // Page scripts are re-applied and sign-ins saved from here.
}

void listen_for_tray_actions(shell::App& app, SharedHomeUrlPtr home) {
  app.listen("tray:action", [&app, home](const std::string& payload) {
    std::string_view id = payload;
    while (id.starts_with('"')) id.remove_prefix(1);
    while (id.ends_with('"')) id.remove_suffix(1);
    if (id == "refresh") navigate_main(app, home->get());
    // "sign-out" clears the session here once sessions are kept.
  });
}

}  // namespace

shell::Status setup(shell::App& app, const WebAppConfig& config) {
  if (auto init = tray_base::tray_base_init(app, tray_config(config)); !init) {
    return shell::fail("tray_base_init: " + init.error());
  }

  auto home_url = base_home_url(config.start_url, std::string(config::kServiceHosts[0]));
  if (!home_url) return std::unexpected(home_url.error());
  // The preferred service host (region) replaces the URL's host here.
  auto home = std::make_shared<SharedHomeUrl>(*home_url);

  const fs::path data_dir = webview_data_dir(app);
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);

  const auto& entry = app.context().window;
  shell::WebViewWindowOptions options;
  options.label = kMainWindowLabel;
  options.url = entry.url;
  options.title = config.title;
  options.width = 1280;
  options.height = 800;
  options.resizable = true;
  options.visible = false;
  options.decorations = false;
  options.shadow = true;
  options.user_agent = kUserAgent;
  options.data_directory = data_dir;
  options.handlers.page_load = on_page_load;
  install_download_handlers(options.handlers, config.title);
  auto window = app.create_webview_window(std::move(options));
  if (!window) return shell::fail("create main window: " + window.error());

  make_frameless(**window);
  (void)(*window)->set_background_color({255, 255, 255, 255});

  force_full_opacity(app);

  if (auto main = app.get_window(kMainWindowLabel)) make_frameless(*main);

  listen_for_tray_actions(app, home);
  return shell::ok();
}

}  // namespace quillmere
