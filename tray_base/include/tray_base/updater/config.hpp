// The updater's configuration: the "updater" section of the compiled-in plugin settings.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmere::tray_base::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // URL templates, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  // "installUnmarkedBuild": install updates although no packaging step recorded the installer kind
  // (a build from source). Only the end-to-end test build sets it.
  bool install_unmarked_build = false;
};

// Reads the section. The three "dangerous" switches and "installUnmarkedBuild" are also accepted
// with hyphens
// ("dangerous-accept-invalid-certs"); other unknown keys are ignored. Missing "endpoints" reads as
// none: whether that is acceptable is the updater's decision, not the reader's.
std::expected<UpdaterConfig, std::string> parse_updater_config(
    const nlohmann::ordered_json& section);

}  // namespace quillmere::tray_base::updater
