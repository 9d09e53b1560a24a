// The shell's single entry: assembles the application over the platform and runs its event loop
// on the calling (main) thread until the application exits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell_base/web_app_config.hpp"
#include "window_shell/context.hpp"
#include "window_shell/platform.hpp"

namespace quillmere {

// Returns the exit code the application ends with (0 on an ordinary quit, 101 when building or
// setting up the application fails).
int run_shell(const WebAppConfig& config, shell::Context context,
              std::unique_ptr<shell::Platform> platform, std::vector<std::string> args);

}  // namespace quillmere
