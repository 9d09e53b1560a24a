// The posix half of the file and process operations.
#include "window_shell/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace quillmere::shell {

namespace fs = std::filesystem;

namespace {

std::string reason(int error) {
  return std::generic_category().message(error);
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Without this the rename itself may be lost to a crash soon after, on some file systems.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("read: " + path.string() + ": " + reason(errno));
  FdCloser closer{fd};
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A directory opens; the read is what fails (EISDIR).
    if (got < 0) return fail("read: " + path.string() + ": " + reason(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::expected<void, ReplaceFailure> replace_file(const fs::path& path, std::string_view bytes,
                                                 fs::perms mode, const fs::path& temporary) {
  fs::path tmp = temporary;
  if (tmp.empty()) tmp = fs::path(path) += ".tmp";
  const auto bits = static_cast<mode_t>(mode & fs::perms::mask);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, bits);
  if (fd < 0) return std::unexpected(ReplaceFailure{"write tmp", tmp, reason(errno)});
  // The umask may have taken bits off, and a file left from before keeps its old mode.
  const bool written = ::fchmod(fd, bits) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  std::error_code ignored;
  if (!written || !closed) {
    const int error = written ? errno : write_error;
    // A part-written file would hold on to space a full disk needs back.
    fs::remove(tmp, ignored);
    return std::unexpected(ReplaceFailure{"write tmp", tmp, reason(error)});
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return std::unexpected(ReplaceFailure{"rename", path, reason(errno)});
  }
  sync_folder(path.parent_path());
  return {};
}

std::expected<fs::path, std::string> make_private_temp_dir(std::string_view prefix) {
  std::error_code ec;
  const auto root = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  // mkdtemp creates the folder with mode 0700 under a name nobody could have taken before.
  std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail(reason(errno));
  return fs::path(pattern);
}

NewFile create_new_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? NewFile::Exists : NewFile::Failed;
  ::close(fd);
  return NewFile::Created;
}

long current_process_id() {
  return static_cast<long>(::getpid());
}

bool process_gone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string_view os_name() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

}  // namespace quillmere::shell
