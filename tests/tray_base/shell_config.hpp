#pragma once

#include "tray_base/state.hpp"

namespace quillmere::testing {

// The tray configuration the shell passes in (tray_base cannot use the shell's own builder).
inline tray_base::TrayBaseConfig shell_config() {
  tray_base::TrayBaseConfig config;
  config.app_name = "Quillmere";
  config.extra_menu_items = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  config.setting_defaults = {{"opacity", 1.0}};
  config.show_hide_items = false;
  config.always_on_top_item = false;
  return config;
}

}  // namespace quillmere::testing
