// The Linux desktop backend: GTK 3 windows with an embedded WebKitGTK web view. This header stays
// free of GTK and WebKit types, so the core and the entry never see them.
#pragma once

#include <memory>

#include "window_shell/platform.hpp"

namespace quillmere::shell::gtk {

// The platform to hand to the application builder; its run() must be called on the process's main
// thread.
std::unique_ptr<Platform> make_platform();

}  // namespace quillmere::shell::gtk
