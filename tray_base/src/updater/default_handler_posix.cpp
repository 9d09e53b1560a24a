/*
 * Opens a file with the desktop's default program by running xdg-open, and waits until that
 * command ends so its exit status can be reported. No shell is involved, so spaces in the path
 * need no quoting.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "tray_base/updater/default_handler.hpp"

extern char** environ;

namespace quillmere::tray_base::updater {

shell::Status open_with_default_handler(const std::filesystem::path& path) {
  std::string program = "xdg-open";
  std::string file = path.string();
  char* argv[] = {program.data(), file.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number directly instead of setting errno, unlike waitpid below.
  if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); error != 0) {
    return shell::fail("xdg-open: " + std::generic_category().message(error));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return shell::fail("xdg-open: " + std::generic_category().message(errno));
  }
  if (!WIFEXITED(status)) return shell::fail("xdg-open: ended by a signal");
  if (WEXITSTATUS(status) != 0) {
    return shell::fail("xdg-open: exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  return shell::ok();
}

}  // namespace quillmere::tray_base::updater
