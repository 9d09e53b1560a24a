/*
 * Reads a file whole, or replaces one whole. replace_file does not write into the target: the
 * bytes go to a temporary neighbour, are forced to disk, and are then renamed into place, so a
 * failed write leaves the old content. Errors come back as text giving the step, the path and the
 * system's reason.
 */
#include "text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "window_shell/private_files.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillmere::tray_base {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed open does not reach fclose.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(const fs::path& path) {
#ifdef _WIN32
  return File(_wfopen(path.c_str(), L"rb"));
#else
  return File(std::fopen(path.c_str(), "rb"));
#endif
}

// Without this a crash right after the rename can leave an empty file on some file systems.
bool sync_to_disk(std::FILE* file) {
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

std::string reason(int error) {
  return std::generic_category().message(error);
}

std::string failure(std::string_view step, const fs::path& path, int error) {
  return std::string(step) + ": " + path.string() + ": " + reason(error);
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  errno = 0;
  File file = open_for_reading(path);
  if (!file) return shell::fail(failure("read", path, errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    // A short read means end of file or an error, and ferror below tells them apart. A file of
    // exactly 8192 bytes takes a second read that returns 0.
    if (got < sizeof buffer) break;
  }
  // glibc opens a directory for reading; the read is what fails (EISDIR).
  if (std::ferror(file.get())) return shell::fail(failure("read", path, errno));
  return text;
}

shell::Status replace_file(const fs::path& path, std::string_view text) {
  fs::path tmp = path;
  // Appended to the full name, so the file stays in the target's folder and the rename does not
  // cross file systems.
  tmp += ".tmp";
  errno = 0;
  File file(shell::open_private_file(tmp));
  if (!file) return shell::fail(failure("write tmp", tmp, errno));

  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                       std::fflush(file.get()) == 0 && sync_to_disk(file.get());
  // Kept now because fclose may overwrite errno.
  const int write_error = errno;
  // release() gives up ownership so the file is not closed twice; the result counts because
  // buffered data can still fail at the close.
  const bool closed = std::fclose(file.release()) == 0;
  std::error_code ignored;
  if (!written || !closed) {
    fs::remove(tmp, ignored);
    return shell::fail(failure("write tmp", tmp, written ? errno : write_error));
  }

  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ignored);
    return shell::fail("rename: " + path.string() + ": " + ec.message());
  }
  return shell::ok();
}

}  // namespace quillmere::tray_base
