// Starting a verified installer the way this platform does.
#pragma once

#include "tray_base/updater/updater.hpp"
#include "window_shell/result.hpp"

namespace quillmere::tray_base::updater {

// Linux: hands the package to the desktop's default handler for its type. Fails when it could not
// be handed over.
shell::Status start_installer(const PreparedInstaller& installer);

}  // namespace quillmere::tray_base::updater
