// Downloads go straight into the user's Downloads folder, under a name that never overwrites a
// file there and never leaves the folder, and each one's end is announced by a notification.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "window_shell/app.hpp"
#include "window_shell/file_names.hpp"

namespace quillmere {

// The Downloads folder: the desktop's own, else "Downloads" in the home folder, else in the
// current directory.
std::filesystem::path downloads_folder(shell::Platform& platform);

// A name that stays a plain file inside its folder: separators, "." and "..", control characters
// and what the platform's `rules` refuse (on Windows reserved device names, trailing dots and
// spaces, and other characters) are made harmless; an empty result is "download". Percent-escapes
// stay as written. A name too long for the file system loses the end of its stem (never half a
// UTF-8 character), so that it still fits with any " (n)" the unique-name rule adds and the web
// engine's suffix for a download in progress.
std::string safe_file_name(std::string name, const shell::FileNameRules& rules);

// Where a download goes, and whether that file was reserved for it: created there, empty, under
// a name nothing else had, so downloads that start at the same time never share a file.
struct DownloadDestination {
  std::filesystem::path path;
  bool reserved = false;
};

// The path to save a download to, in `folder` (created when missing), reserved when a name is
// free, under the platform's `rules`. Unreserved only when the folder takes no new file or every
// name is taken: the engine then fails the download rather than write over a file.
DownloadDestination download_destination(const std::filesystem::path& proposed,
                                         const std::string& url,
                                         const std::filesystem::path& folder,
                                         const shell::FileNameRules& rules);

void notify_download_result(shell::App& app, const std::string& display_name,
                            const std::optional<std::filesystem::path>& path, bool success);

// The web view's download handlers: every download is allowed, and one that fails or is
// cancelled leaves no empty reservation behind.
void install_download_handlers(shell::WebViewHandlers& handlers, std::string display_name);

}  // namespace quillmere
