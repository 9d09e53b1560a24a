// The posix half of the private data folder and files.
#include "window_shell/private_files.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::shell {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> os_failure(std::string_view step, const fs::path& path, int error) {
  return fail(std::string(step) + ": " + path.string() + ": " +
              std::generic_category().message(error));
}

}  // namespace

Status make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (const fs::path parent = dir.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail("mkdir: " + parent.string() + ": " + ec.message());
  }
  // Made 0700 at once rather than tightened afterwards, so it is never open to others.
  const bool made = ::mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return os_failure("mkdir", dir, errno);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_failure("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return os_failure("mkdir", dir, ENOTDIR);
  // A umask that takes the owner's own bits must not leave the new folder unusable.
  const mode_t wanted = made ? 0700 : (st.st_mode & 0700);
  if ((st.st_mode & 07777) != wanted && ::chmod(dir.c_str(), wanted) != 0) {
    return os_failure("chmod", dir, errno);
  }
  return ok();
}

std::FILE* open_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The umask could have taken bits off, and a file left from before keeps its old mode.
  std::FILE* file = ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

Status make_private_dir_if_missing(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) ? ok() : make_private_dir(dir);
}

}  // namespace quillmere::shell
