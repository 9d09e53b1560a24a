/*
 * Turns the "updater" section of the configuration into an UpdaterConfig, or into one error text
 * that names the faulty key. Parsing stops at the first fault, so a partly filled config is not
 * returned. Keys that are absent leave the defaults of UpdaterConfig in place; "pubkey" alone must
 * be there. Keys that are not known here are ignored.
 */
#include "tray_base/updater/config.hpp"

namespace quillmere::tray_base::updater {

namespace {

using nlohmann::ordered_json;

std::unexpected<std::string> bad(std::string_view what) {
  return std::unexpected("updater configuration: " + std::string(what));
}

// The value under `key` or its hyphenated spelling; null when neither is there.
const ordered_json* find_either(const ordered_json& section, const char* key,
                                const char* hyphenated) {
  // The spelling given first wins when a section holds both. A key that is present with a JSON
  // null still counts as found, so a switch set to null is refused as not boolean.
  for (const char* name : {key, hyphenated}) {
    if (const auto it = section.find(name); it != section.end()) return &*it;
  }
  return nullptr;
}

std::expected<std::vector<std::string>, std::string> string_list(const ordered_json& value,
                                                                 std::string_view key) {
  std::vector<std::string> out;
  if (!value.is_array()) return bad("\"" + std::string(key) + "\" must be a list of strings");
  // One item of another type refuses the whole list: ["/a", 5] is an error, not a list of one. An
  // empty array is accepted and gives an empty list.
  for (const auto& item : value) {
    if (!item.is_string()) return bad("\"" + std::string(key) + "\" must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::expected<UpdaterConfig, std::string> parse_updater_config(const ordered_json& section) {
  if (!section.is_object()) return bad("the \"updater\" section must be an object");
  UpdaterConfig config;

  // A null here reads as if the key were missing. The other keys have no such allowance: a null
  // "windows" or "installerArgs" is an error.
  if (const auto it = section.find("endpoints"); it != section.end() && !it->is_null()) {
    auto endpoints = string_list(*it, "endpoints");
    if (!endpoints) return std::unexpected(endpoints.error());
    config.endpoints = std::move(*endpoints);
  }

  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return bad("\"pubkey\" must be a string");
  config.pubkey = pubkey->get<std::string>();

  if (const auto windows = section.find("windows"); windows != section.end()) {
    if (!windows->is_object()) return bad("\"windows\" must be an object");
    if (const auto mode = windows->find("installMode"); mode != windows->end()) {
      // A value that is not a string becomes empty text, matches none of the three modes and so
      // ends in the same error as an unknown word. The comparison is exact, so "Quiet" is refused.
      const std::string text = mode->is_string() ? mode->get<std::string>() : "";
      if (text == "basicUi") {
        config.install_mode = InstallMode::BasicUi;
      } else if (text == "quiet") {
        config.install_mode = InstallMode::Quiet;
      } else if (text == "passive") {
        config.install_mode = InstallMode::Passive;
      } else {
        return bad("\"installMode\" must be \"basicUi\", \"quiet\" or \"passive\"");
      }
    }
    if (const auto args = windows->find("installerArgs"); args != windows->end()) {
      auto list = string_list(*args, "installerArgs");
      if (!list) return std::unexpected(list.error());
      config.installer_args = std::move(*list);
    }
  }

  // Each row ties the two spellings of a switch to the member it sets, so one loop can look up,
  // check and store them all. A new switch needs one more row and a bool member.
  const struct {
    const char* key;
    const char* hyphenated;
    bool UpdaterConfig::*field;
  } switches[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &UpdaterConfig::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &UpdaterConfig::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &UpdaterConfig::dangerous_accept_invalid_hostnames},
      {"installUnmarkedBuild", "install-unmarked-build", &UpdaterConfig::install_unmarked_build},
  };
  for (const auto& s : switches) {
    const ordered_json* value = find_either(section, s.key, s.hyphenated);
    if (!value) continue;
    // The error names the first spelling even when the value was found under the hyphenated one.
    if (!value->is_boolean()) return bad("\"" + std::string(s.key) + "\" must be true or false");
    config.*s.field = value->get<bool>();
  }
  return config;
}

}  // namespace quillmere::tray_base::updater
