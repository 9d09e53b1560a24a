// The per-user data folder is the user's alone, like a browser profile: the engine keeps its own
// cookie database there unsealed. The folder is made 0700 (and tightened when found looser), and
// what the program writes there is created 0600 whatever the process umask says, so the umask is
// left as the user set it for everything else (downloads among them). Free functions, any thread:
// each platform's half of the contract library implements them (posix/ here).
#pragma once

#include <cstdio>
#include <filesystem>

#include "window_shell/result.hpp"

namespace quillmere::shell {

// Creates `dir` (missing parents with the usual mode) readable by the user alone, or takes the
// group's and others' permissions off it when it exists. Fails with "mkdir: <path>: <reason>"
// (an existing file of that name: "Not a directory") or "chmod: <path>: <reason>".
Status make_private_dir(const std::filesystem::path& dir);
// The same for a folder that is not there (or is no folder); an existing one is left as it is,
// so a write never fails over a folder it could write into.
Status make_private_dir_if_missing(const std::filesystem::path& dir);

// Opens `path` for writing from its start ("wb"), created or emptied, with mode 0600 even when
// it existed before with another. Null with errno set when that fails.
std::FILE* open_private_file(const std::filesystem::path& path);

}  // namespace quillmere::shell
