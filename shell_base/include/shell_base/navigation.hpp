// Navigations of the main web view that the shell starts itself.
#pragma once

#include <string>

#include "window_shell/app.hpp"

namespace quillmere {

// Any thread: navigates the window labelled "main" to `url`; does nothing without one.
// From another thread the navigation is posted to the main thread.
void navigate_main(shell::App& app, const std::string& url);

}  // namespace quillmere
