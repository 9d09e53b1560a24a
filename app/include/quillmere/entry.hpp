// The program's top level: the application record, the compiled-in configuration built on a
// thread with a large stack, and the shell.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell_base/web_app_config.hpp"
#include "window_shell/context.hpp"
#include "window_shell/platform.hpp"

namespace quillmere {

// The configuration holds large tables and compressed assets; building it needs more stack than
// a default thread has.
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr int kContextFailedExitCode = 101;

using ContextFactory = std::function<shell::Context()>;

WebAppConfig web_app_config();

// Builds the context on a thread named "context-create" with an 8 MiB stack and waits for it.
// Fails when the thread cannot be created ("unable to create thread with 8MiB stack: ...") or when
// building ends abnormally.
std::expected<shell::Context, std::string> create_context(const ContextFactory& factory);

// What the program prints for "--help" or "--version" among the arguments (the program's own name
// excluded), or nothing when neither is there and the program starts as usual.
std::optional<std::string> command_line_answer(const std::vector<std::string>& args);

// The whole entry; returns the process's exit code.
int run_entry(const ContextFactory& factory, std::unique_ptr<shell::Platform> platform,
              std::vector<std::string> args);

}  // namespace quillmere
