// The command lines that start a downloaded Windows installer: an NSIS executable or a Windows
// Installer package run by msiexec. Every argument is quoted by the Windows rules (those of
// CommandLineToArgvW), so one that holds a blank, a tab or a quote stays one argument.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tray_base/updater/config.hpp"

namespace quillmere::tray_base::updater {

// What the shell's "open" verb gets: the file to run and its parameters as one text.
struct InstallerCommand {
  std::string file;
  std::string parameters;
  bool operator==(const InstallerCommand&) const = default;
};

// One argument as CommandLineToArgvW reads it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// `program_args` are the running program's own arguments, its path first (which is not passed on).

// The installer itself: mode switches, "/UPDATE", "/ARGS", the program's arguments, then
// `installer_args`.
InstallerCommand nsis_command(std::string_view installer_path, InstallMode mode,
                              std::span<const std::string> program_args,
                              std::span<const std::string> installer_args);

// msiexec from `systemroot` ("%SYSTEMROOT%\System32\msiexec.exe", plain "msiexec.exe" when unset):
// "/i", the package, the mode switch, "/promptrestart", `installer_args`, "AUTOLAUNCHAPP=True" and
// "LAUNCHAPPARGS" holding the program's arguments for the relaunch.
InstallerCommand msi_command(std::string_view package_path, InstallMode mode,
                             std::span<const std::string> program_args,
                             std::span<const std::string> installer_args,
                             const std::optional<std::string>& systemroot);

}  // namespace quillmere::tray_base::updater
