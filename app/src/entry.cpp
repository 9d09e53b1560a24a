#include "quillmere/entry.hpp"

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
  auto started = shell::run_with_stack("context-create", kContextStackBytes, [&] {
    try {
      built = factory();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) return shell::fail("unable to create thread with 8MiB stack: " + started.error());
  if (!built)
    return shell::fail("the generated application context failed during creation: " + failure);
  return std::move(*built);
}

int run_entry(const ContextFactory& factory, std::unique_ptr<shell::Platform> platform,
              std::vector<std::string> args) {
  const WebAppConfig config = web_app_config();
  auto context = create_context(factory);
  if (!context) {
    log_line("[app] " + context.error());
    return kContextFailedExitCode;
  }
  return run_shell(config, std::move(*context), std::move(platform), std::move(args));
}

}  // namespace quillmere
