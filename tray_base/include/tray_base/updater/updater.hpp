// The updater: asks the release endpoints whether a newer version is out, downloads and verifies
// its package, and starts the installer. Immutable once created, so one updater may serve
// overlapping checks on several threads; every call blocks on the network.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray_base/updater/config.hpp"
#include "tray_base/updater/installer_command.hpp"
#include "tray_base/updater/package.hpp"
#include "tray_base/updater/target.hpp"
#include "tray_base/updater/version.hpp"
#include "window_shell/context.hpp"
#include "window_shell/http.hpp"
#include "window_shell/result.hpp"

namespace quillmere::tray_base::updater {

// When a request to the release server gives up: no connection within `connect_timeout`, or less
// than `low_speed_bytes_per_second` for `low_speed_time` on end.
struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30000};
  long low_speed_bytes_per_second = 1;
  std::chrono::seconds low_speed_time{60};
};

// A newer release and the package this build should install.
struct Update {
  std::string current_version;  // the running version, "2.0.6"
  std::string version;          // the release's, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as the manifest has it
  std::string download_url;
  std::string signature;  // base64 of the package's minisign signature file
};

// A verified installer written to its own private folder, with the command that starts it.
struct PreparedInstaller {
  std::filesystem::path folder;
  std::filesystem::path package;  // the installer file (the package msiexec is given for an MSI)
  PackageKind kind;
  InstallerCommand command;  // what the Windows shell's "open" verb runs
};

struct UpdaterHooks {
  // The platform's HTTP client; without one, every request fails.
  std::shared_ptr<shell::HttpClient> http;
  // The shell's orderly clean-up before the process ends, run after the package verified and
  // before the installer starts. Optional.
  std::function<void()> pre_exit;
  // Starts the installer the platform's way (Windows: the shell's "open" verb with `command`;
  // Linux: the desktop's default handler for `package`). Without one, installing fails.
  std::function<shell::Status(const PreparedInstaller&)> start_installer;
  // Ends the process; the default flushes the standard streams and exits at once.
  std::function<void(int code)> end_process;
  TransferLimits limits;
};

class Updater {
 public:
  // `args` are the program's own arguments, its path first; they are forwarded to the installer.
  // Fails with "Updater does not have any endpoints set." when there is no endpoint, and when an
  // endpoint is not https while "dangerousInsecureTransportProtocol" is off.
  static std::expected<Updater, std::string> create(UpdaterConfig config,
                                                    std::string_view running_version,
                                                    std::vector<std::string> args, Target target,
                                                    UpdaterHooks hooks);

  // Tries the endpoints in order until one answers with a manifest. nullopt: nothing newer.
  std::expected<std::optional<Update>, std::string> check() const;

  // Downloads the package, verifies its signature against the configured key and writes the
  // installer to a fresh private folder. Nothing is written unless the signature holds.
  std::expected<PreparedInstaller, std::string> download_and_verify(const Update& update) const;

  // Runs the pre-exit action, starts the installer and ends the process with code 0. When the
  // installer cannot be started the process still ends once the pre-exit action has run (it has
  // cleaned the program up); without one, the error is returned and the program runs on. Returns
  // also when `end_process` does, with the installer's outcome.
  shell::Status install(const PreparedInstaller& installer) const;

  // download_and_verify, then install.
  shell::Status download_and_install(const Update& update) const;

  const std::string& current_version() const { return current_version_; }
  const Target& target() const { return target_; }
  const UpdaterConfig& config() const { return config_; }

 private:
  Updater() = default;

  UpdaterConfig config_;
  Version current_;
  std::string current_version_;
  std::vector<std::string> args_;
  Target target_;
  UpdaterHooks hooks_;
};

// The updater of the compiled-in configuration: its "updater" plugin section, its version and its
// installer kind, for the build that is running.
std::expected<Updater, std::string> updater_from_context(const shell::Context& context,
                                                         std::vector<std::string> args,
                                                         UpdaterHooks hooks);

}  // namespace quillmere::tray_base::updater
