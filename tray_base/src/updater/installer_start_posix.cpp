#include "tray_base/updater/default_handler.hpp"
#include "tray_base/updater/installer_start.hpp"

namespace quillmere::tray_base::updater {

shell::Status start_installer(const PreparedInstaller& installer) {
  // A Linux package carries no command line: what installs it is the desktop's choice.
  return open_with_default_handler(installer.package);
}

}  // namespace quillmere::tray_base::updater
