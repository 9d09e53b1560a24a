/*
 * Takes the program from its arguments to the shell. Questions on the command line are answered
 * first; otherwise the context is built on a thread of its own, and only a finished one reaches
 * the shell. Failures travel as text up to the entry, which logs them and returns an exit code.
 */
#include "quillmere/entry.hpp"

#include <cstdio>
#include <exception>
#include <optional>

#include "quillmere/config.hpp"
#include "shell_base/run_shell.hpp"
#include "window_shell/log.hpp"
#include "window_shell/thread.hpp"

namespace quillmere {

WebAppConfig web_app_config() {
  return {std::string(config::kProductName), std::string(config::kStartUrl)};
}

std::expected<shell::Context, std::string> create_context(const ContextFactory& factory) {
  std::optional<shell::Context> built;
  std::string failure;
  // The thread fills `built` and `failure` by reference, so they may be read only after it has
  // ended.
  auto started = shell::run_with_stack("context-create", kContextStackBytes, [&] {
    // An exception must not leave the thread's function, so its text is carried out instead.
    try {
      built = factory();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  // Tested first, because `built` is also empty when the thread never ran.
  if (!started) return shell::fail("unable to create thread with 8MiB stack: " + started.error());
  // The empty optional marks the failure, not the text, since what() may be empty.
  if (!built)
    return shell::fail("the generated application context failed during creation: " + failure);
  return std::move(*built);
}

std::optional<std::string> command_line_answer(const std::vector<std::string>& args) {
  const std::string product(config::kProductName);
  // The first match wins: "--help --version" prints only the help.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") return product + " " + std::string(config::kVersion) + "\n";
    if (args[i] == "--help")
      return "Usage: " + std::string(config::kPackageName) + " [--start-minimised]\n" + product +
             " shows the web app in a window of its own; starting it again while it runs\n"
             "brings the running window forward.\n"
             "\n"
             "  --start-minimised  start with the window hidden in the tray\n"
             "  --help             show this help and exit\n"
             "  --version          show the version and exit\n";
  }
  return std::nullopt;
}

int run_entry(const ContextFactory& factory, std::unique_ptr<shell::Platform> platform,
              std::vector<std::string> args) {
  // Answered before anything starts, so neither a window nor a running instance is touched.
  if (auto answer = command_line_answer(args)) {
    std::fputs(answer->c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const WebAppConfig config = web_app_config();
  auto context = create_context(factory);
  if (!context) {
    log_line("[app] " + context.error());
    return kContextFailedExitCode;
  }
  return run_shell(config, std::move(*context), std::move(platform), std::move(args));
}

}  // namespace quillmere
