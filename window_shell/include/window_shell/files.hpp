// File and process operations of the operating system that the core needs on every platform.
// They are free functions rather than Platform calls because the core and every backend need them
// for real, the sim included: each platform's half of the contract library implements them
// (posix/ on Linux; the Windows backend brings its own). Any thread may call them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "window_shell/result.hpp"

namespace quillmere::shell {

// The file's bytes; fails with "read: <path>: <reason>" (a directory of that name included).
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Why a replacement failed: `step` is "write tmp" (with the temporary file's path) or "rename"
// (with the path being replaced), `reason` the system's text.
struct ReplaceFailure {
  std::string step;
  std::filesystem::path path;
  std::string reason;
  std::string text() const { return step + ": " + path.string() + ": " + reason; }
};

// Replaces `path` whole, so that a crash or power cut leaves either the old file or the new one:
// writes `bytes` to `temporary` (empty: "<path>.tmp") created with exactly the permissions `mode`
// whatever the umask, flushes it to the disk, renames it over `path` and flushes the folder. On
// failure the old file is untouched; a temporary file that could not be written is removed, one
// that could not be renamed is left whole for the caller (`path` in the failure is then `path`).
std::expected<void, ReplaceFailure> replace_file(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                  std::filesystem::perms::owner_write,
    const std::filesystem::path& temporary = {});

// A fresh folder in the system's temporary folder, named `prefix` and a part nobody could have
// taken before, that no other user can list or write into.
std::expected<std::filesystem::path, std::string> make_private_temp_dir(std::string_view prefix);

// Creates `path` empty only when nothing of that name is there (a dangling link and a folder
// count as there), with the permissions the user's umask gives new files.
enum class NewFile { Created, Exists, Failed };
NewFile create_new_file(const std::filesystem::path& path);

// This process's id, and whether a process id names no process at all (one of another user's
// processes is still there).
long current_process_id();
bool process_gone(long pid);

// The operating system the program runs on, as release manifests name it: "linux", "darwin" or
// "windows".
std::string_view os_name();

}  // namespace quillmere::shell
