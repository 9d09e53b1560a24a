// Notes every fsync and rename the process makes, with the paths they concern, so that a test can
// see that a file reached the disk before it was renamed into place. The definitions below take
// the place of the C library's for this executable and pass each call on to it: include this
// header in one source file of a test executable only.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testing::sync_log {

inline std::mutex mutex;
inline std::vector<std::string> entries;

inline void note(std::string entry) {
  std::lock_guard lock(mutex);
  entries.push_back(std::move(entry));
}

inline std::vector<std::string> take() {
  std::lock_guard lock(mutex);
  return std::exchange(entries, {});
}

inline std::string path_of(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  return size < 0 ? "?" : std::string(target, static_cast<std::size_t>(size));
}

}  // namespace quillmere::testing::sync_log

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  quillmere::testing::sync_log::note("fsync " + quillmere::testing::sync_log::path_of(fd));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  quillmere::testing::sync_log::note(std::string("rename ") + from + " " + to);
  return real(from, to);
}
